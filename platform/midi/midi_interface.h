// The MIDI interface as a PC has it: an MPU-401 on its own cable, its two
// ports on the bus. The one place the three are wired together.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/bus/io_bus.h"
#include "platform/midi/midi_wire.h"
#include "platform/midi/mpu401.h"

namespace platform {

class MidiInterface {
public:
    // The interface at base and base + 1 (seen by the MPU-401 as its own
    // 0x330 and 0x331), raising irq_line; its cable has no far end yet.
    explicit MidiInterface(int irq_line, uint16_t base = mpu401::data_port);
    // The ports first (no one is inside the interface after), then the cable
    // (no byte is on its way to it), then the MPU-401.
    ~MidiInterface();
    MidiInterface(const MidiInterface&) = delete;
    MidiInterface& operator=(const MidiInterface&) = delete;

    // Puts far_end at the other end of the cable, in place of any before.
    void connect(std::unique_ptr<MidiBackend> far_end);

    Mpu401& mpu() { return *mpu_; }
    MidiWire& cable() { return *cable_; }

    // Each byte from the cable, before the MPU-401 takes it, on the cable's
    // thread. Set before connect.
    std::function<void(uint8_t byte)> on_receive;
    // Each command written to the status port, before the MPU-401 sees it.
    std::function<void(uint8_t command)> on_command;

private:
    uint16_t mpu_port(uint16_t port) const { return static_cast<uint16_t>(mpu401::data_port + (port - base_)); }

    uint16_t base_;
    std::unique_ptr<MidiWire> cable_;
    std::unique_ptr<Mpu401> mpu_;
    PortRegistration ports_;
};

}  // namespace platform
