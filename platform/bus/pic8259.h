// The master 8259 programmable interrupt controller at ports 0x20 and 0x21.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "platform/bus/io_bus.h"

namespace platform {

namespace pic {
constexpr uint16_t command_port = 0x20;
constexpr uint16_t data_port = 0x21;   // the interrupt mask register
constexpr uint8_t vector_base = 0x08;  // line n interrupts through vector n + 8
constexpr uint8_t icw1_init = 0x10;    // command bit: start of initialisation
constexpr uint8_t ocw3_select = 0x08;  // command bits 4..3 = 01: OCW3
constexpr uint8_t ocw3_read_irr = 0x0A;
constexpr uint8_t ocw3_read_isr = 0x0B;
constexpr uint8_t ocw2_nonspecific_eoi = 0x20;
constexpr uint8_t ocw2_specific_eoi = 0x60;  // + line
constexpr uint8_t bios_mask = 0xB8;          // the PC's mask after start: lines 3, 4, 5, 7 masked
}  // namespace pic

class Pic8259 {
public:
    // Device side: an interrupt line going high records a request (edge
    // triggered); going low before it was acknowledged withdraws it.
    void raise_line(int line);
    void lower_line(int line);

    // CPU side. has_deliverable reads no lock: the CPU asks it after every
    // port instruction.
    bool has_deliverable();
    // The line the CPU is to serve now (its request moves to in-service).
    std::optional<int> acknowledge();
    uint8_t vector_base();

    // Port side.
    uint8_t read(uint16_t port);
    void write(uint16_t port, uint8_t value);

    // For tests and the machine's start.
    void reset();
    uint8_t request_register();
    uint8_t in_service_register();
    uint8_t mask_register();

private:
    std::optional<int> deliverable_line() const;  // callers lock
    bool note_deliverable();                      // callers lock, after every change
    std::mutex mutex_;
    std::atomic<bool> deliverable_{false};
    uint8_t irr_ = 0;
    uint8_t isr_ = 0;
    uint8_t imr_ = pic::bios_mask;
    bool read_isr_ = false;
    uint8_t base_ = pic::vector_base;
    int init_step_ = 0;  // initialisation words still expected on the data port
    bool expect_icw4_ = false;
    bool single_ = false;
};

Pic8259& master_pic();

// Puts the controller on the bus while the registration lives.
[[nodiscard]] PortRegistration install_pic();

}  // namespace platform
