#include "platform/bus/pic8259.h"

#include "platform/bus/cpu.h"
#include "platform/bus/io_bus.h"

namespace platform {

namespace {
constexpr uint8_t bit(int line) { return static_cast<uint8_t>(1u << line); }
}  // namespace

Pic8259& master_pic() {
    static Pic8259 pic;
    return pic;
}

void Pic8259::raise_line(int line) {
    bool deliverable = false;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        irr_ |= bit(line);
        deliverable = note_deliverable();
    }
    if (deliverable) cpu::request_interrupt();
}

void Pic8259::lower_line(int line) {
    std::lock_guard<std::mutex> guard(mutex_);
    irr_ &= static_cast<uint8_t>(~bit(line));
    note_deliverable();
}

std::optional<int> Pic8259::deliverable_line() const {
    for (int line = 0; line < 8; ++line) {
        if (isr_ & bit(line)) return std::nullopt;  // a line of higher priority is in service
        if ((irr_ & bit(line)) && !(imr_ & bit(line))) return line;
    }
    return std::nullopt;
}

bool Pic8259::note_deliverable() {
    const bool deliverable = deliverable_line().has_value();
    deliverable_.store(deliverable);
    return deliverable;
}

bool Pic8259::has_deliverable() { return deliverable_.load(); }

std::optional<int> Pic8259::acknowledge() {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto line = deliverable_line();
    if (line) {
        irr_ &= static_cast<uint8_t>(~bit(*line));
        isr_ |= bit(*line);
        note_deliverable();
    }
    return line;
}

uint8_t Pic8259::vector_base() {
    std::lock_guard<std::mutex> guard(mutex_);
    return base_;
}

uint8_t Pic8259::read(uint16_t port) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (port == pic::data_port) return imr_;
    return read_isr_ ? isr_ : irr_;
}

void Pic8259::write(uint16_t port, uint8_t value) {
    bool deliverable = false;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (port == pic::data_port) {
            if (init_step_ == 2) {
                base_ = value & 0xF8;
                // A single controller (ICW1 bit 1) has no cascade word.
                init_step_ = single_ ? (expect_icw4_ ? 4 : 0) : 3;
            } else if (init_step_ == 3) {
                init_step_ = expect_icw4_ ? 4 : 0;
            } else if (init_step_ == 4) {
                init_step_ = 0;
            } else {
                imr_ = value;
            }
        } else if (value & pic::icw1_init) {
            expect_icw4_ = value & 0x01;
            single_ = value & 0x02;
            irr_ = isr_ = imr_ = 0;
            read_isr_ = false;
            init_step_ = 2;
        } else if ((value & 0x18) == pic::ocw3_select) {
            if (value & 0x02) read_isr_ = value & 0x01;
        } else if ((value & 0xE0) == pic::ocw2_nonspecific_eoi) {
            for (int line = 0; line < 8; ++line) {
                if (isr_ & bit(line)) {
                    isr_ &= static_cast<uint8_t>(~bit(line));
                    break;
                }
            }
        } else if ((value & 0xE0) == pic::ocw2_specific_eoi) {
            isr_ &= static_cast<uint8_t>(~bit(value & 7));
        }
        deliverable = note_deliverable();
    }
    if (deliverable) cpu::request_interrupt();
}

void Pic8259::reset() {
    std::lock_guard<std::mutex> guard(mutex_);
    irr_ = isr_ = 0;
    imr_ = pic::bios_mask;
    read_isr_ = false;
    base_ = pic::vector_base;
    init_step_ = 0;
    note_deliverable();
}

uint8_t Pic8259::request_register() {
    std::lock_guard<std::mutex> guard(mutex_);
    return irr_;
}
uint8_t Pic8259::in_service_register() {
    std::lock_guard<std::mutex> guard(mutex_);
    return isr_;
}
uint8_t Pic8259::mask_register() {
    std::lock_guard<std::mutex> guard(mutex_);
    return imr_;
}

PortRegistration install_pic() {
    return PortRegistration(PortHandler{pic::command_port, 2, [](uint16_t port) { return master_pic().read(port); },
                                        [](uint16_t port, uint8_t value) { master_pic().write(port, value); }});
}

}  // namespace platform
