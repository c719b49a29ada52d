// The MPU-401 driver: commands with acknowledgement, polled output, input by
// interrupt into a ring buffer, interrupt line probing, install and removal.
//
// mpu_interrupt_handler runs as platform/bus/cpu.h says: on the interrupt thread
// alongside the program, or on the program's thread after a port access, at
// STI or while it halts for a byte. What it shares with the program follows
// the rule there:
// - The receive buffer, both positions, receive_count and receive_hook are
//   changed by the program only with interrupts disabled (mpu_get_byte,
//   mpu_clear_buffer, mpu_set_receive_hook). mpu_store_byte runs only in the
//   handler or in the acknowledgement wait of mpu_send_command, which has
//   interrupts disabled too. receive_count is atomic besides, for the empty
//   test of mpu_get_byte, which does not disable interrupts (a byte that comes
//   just then is found by the next call).
// - The ports and previous_handler are set by mpu_install before the vector
//   points at the handler, and the vector's atomic store hands them over;
//   they change again only after mpu_uninstall has masked the line with
//   interrupts disabled, which waits for a running handler to end.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/bus/cpu.h"

namespace midi {

using ReceiveHook = void (*)(uint8_t byte);

struct MpuState {
    uint16_t data_port = 0x330;
    uint16_t status_port = 0x331;
    uint16_t command_port = 0x331;
    uint16_t read_position = 0;
    uint16_t write_position = 0;
    std::atomic<uint16_t> receive_count{0};  // read without disabling interrupts
    uint8_t driver_installed = 0;
    uint8_t line_mask = 0;
    uint8_t irq_vector = 0x0A;
    platform::cpu::InterruptHandler previous_handler = nullptr;
    std::atomic<ReceiveHook> receive_hook{nullptr};  // mpu_discard_byte when not set
    uint8_t mask_before_install = 0;                 // the line's bit before we unmasked it
};

constexpr std::size_t receive_buffer_size = 1024;

extern MpuState mpu;

int mpu_send_command(uint8_t command);
int mpu_reset();
int mpu_put_byte(uint8_t byte);
int mpu_get_byte();
void mpu_clear_buffer();
void mpu_set_receive_hook(ReceiveHook hook);
int mpu_install(uint16_t port, int line);
void mpu_uninstall();
int mpu_probe_irq(uint16_t port);
void mpu_interrupt_handler();

void mpu_discard_byte(uint8_t byte);
void mpu_store_byte(uint8_t byte);

}  // namespace midi
