#include "platform/midi/midi_interface.h"

namespace platform {

MidiInterface::MidiInterface(int irq_line, uint16_t base)
    : base_(base), cable_(std::make_unique<MidiWire>()), mpu_(std::make_unique<Mpu401>(*cable_, irq_line)) {
    cable_->set_receiver([this](uint8_t byte) {
        if (on_receive) on_receive(byte);
        mpu_->receive(byte);
    });
    ports_ = PortRegistration(PortHandler{base, 2, [this](uint16_t port) { return mpu_->read(mpu_port(port)); },
                                          [this](uint16_t port, uint8_t value) {
                                              const uint16_t at = mpu_port(port);
                                              if (at == mpu401::status_port && on_command) on_command(value);
                                              mpu_->write(at, value);
                                          }});
}

MidiInterface::~MidiInterface() {
    ports_ = PortRegistration();
    cable_.reset();
    mpu_.reset();
}

void MidiInterface::connect(std::unique_ptr<MidiBackend> far_end) { cable_->attach(std::move(far_end)); }

}  // namespace platform
