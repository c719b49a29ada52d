#include "midi/mpu_driver.h"

#include <array>

#include "platform/bus/io_bus.h"

namespace midi {

using platform::inb;
using platform::outb;
namespace cpu = platform::cpu;

namespace {

constexpr uint8_t status_output_busy = 0x40;  // the interface cannot take a byte now
constexpr uint8_t status_input_empty = 0x80;  // no byte waiting
constexpr uint8_t command_reset = 0xFF;
constexpr uint8_t command_version = 0xAC;
constexpr uint8_t acknowledge = 0xFE;
constexpr uint16_t pic_command = 0x20;
constexpr uint16_t pic_mask = 0x21;
constexpr uint8_t end_of_interrupt = 0x20;
constexpr uint8_t specific_end_of_interrupt = 0x60;
constexpr uint8_t read_request_register = 0x0A;
constexpr uint8_t probe_mask = 0x53;   // unmasks lines 2, 3, 5, 7
constexpr uint8_t probe_lines = 0xAC;  // the request bits of lines 2, 3, 5, 7
constexpr int poll_limit = 65535;
constexpr int probe_tries = 5;

std::array<uint8_t, receive_buffer_size> receive_buffer;

// The empty loop of the probe; the compiler may not drop it.
void busy_wait(int iterations) {
    for (int i = 0; i < iterations; ++i) asm volatile("" ::: "memory");
}

}  // namespace

MpuState mpu;

void mpu_discard_byte(uint8_t) {}

void mpu_store_byte(uint8_t byte) {
    if (mpu.receive_count.load() >= receive_buffer_size) return;  // full: the new byte is dropped
    receive_buffer[mpu.write_position] = byte;
    mpu.write_position = static_cast<uint16_t>((mpu.write_position + 1) % receive_buffer_size);
    mpu.receive_count.fetch_add(1);
}

static void call_hook(uint8_t byte) {
    const ReceiveHook set = mpu.receive_hook.load();
    const ReceiveHook hook = set ? set : mpu_discard_byte;
    hook(byte);
}

int mpu_send_command(uint8_t command) {
    const bool enabled = cpu::save_interrupt_state();
    int polls = 0;
    while (inb(mpu.status_port) & status_output_busy) {
        if (++polls >= poll_limit) {
            cpu::restore_interrupt_state(enabled);
            return 0;
        }
    }
    cpu::disable_interrupts();
    outb(mpu.command_port, command);
    for (int i = 0; i < poll_limit; ++i) {
        if (inb(mpu.status_port) & status_input_empty) continue;
        const uint8_t byte = inb(mpu.data_port);
        if (byte == acknowledge) {
            cpu::restore_interrupt_state(enabled);
            return 1;
        }
        call_hook(byte);
    }
    cpu::restore_interrupt_state(enabled);
    return 0;
}

int mpu_reset() {
    const int result = mpu_send_command(command_reset);
    inb(mpu.data_port);
    return result;
}

int mpu_put_byte(uint8_t byte) {
    int polls = 0;
    while (inb(mpu.status_port) & status_output_busy)
        if (++polls >= poll_limit) return 0;
    outb(mpu.data_port, byte);
    return 1;
}

int mpu_get_byte() {
    if (mpu.receive_count.load() == 0) return -1;
    cpu::disable_interrupts();
    mpu.receive_count.fetch_sub(1);
    const uint8_t byte = receive_buffer[mpu.read_position];
    mpu.read_position = static_cast<uint16_t>((mpu.read_position + 1) % receive_buffer_size);
    cpu::enable_interrupts();
    return byte;
}

void mpu_clear_buffer() {
    cpu::disable_interrupts();
    mpu.read_position = 0;
    mpu.write_position = 0;
    mpu.receive_count.store(0);
    cpu::enable_interrupts();
}

void mpu_set_receive_hook(ReceiveHook hook) {
    cpu::disable_interrupts();
    mpu.receive_hook = hook;
    cpu::enable_interrupts();
}

void mpu_interrupt_handler() {
    if (inb(mpu.status_port) & status_input_empty) {
        // Not the interface's: the line is shared with whoever was here before.
        if (mpu.previous_handler) mpu.previous_handler();
        return;
    }
    call_hook(inb(mpu.data_port));
    outb(pic_command, end_of_interrupt);
}

int mpu_install(uint16_t port, int line) {
    if (mpu.driver_installed != 1) {
        mpu.data_port = port;
        mpu.status_port = mpu.command_port = static_cast<uint16_t>(port + 1);
        mpu.irq_vector = static_cast<uint8_t>(line + 8);
        mpu.line_mask = static_cast<uint8_t>(~(1u << line));
        mpu_clear_buffer();
        mpu_reset();
        mpu.previous_handler = cpu::get_vector(mpu.irq_vector);
        cpu::set_vector(mpu.irq_vector, mpu_interrupt_handler);
        const uint8_t mask = inb(pic_mask);
        mpu.mask_before_install = static_cast<uint8_t>(mask & ~mpu.line_mask);
        outb(pic_mask, mask & mpu.line_mask);
        mpu.driver_installed = 1;
        mpu_set_receive_hook(mpu_store_byte);

        mpu_send_command(command_version);
        bool answered = false;
        for (int i = 0; i < poll_limit && !answered; ++i) answered = mpu_get_byte() >= 0;
        if (!answered) mpu_uninstall();
    }
    mpu_set_receive_hook(mpu_discard_byte);
    return mpu.driver_installed;
}

void mpu_uninstall() {
    if (mpu.driver_installed == 1) {
        cpu::disable_interrupts();
        // The line's mask bit goes back to what it was before the install.
        const uint8_t mask = inb(pic_mask);
        outb(pic_mask, static_cast<uint8_t>((mask & mpu.line_mask) | mpu.mask_before_install));
        cpu::enable_interrupts();
        mpu_send_command(command_reset);
        cpu::set_vector(mpu.irq_vector, mpu.previous_handler);
    }
    mpu.driver_installed = 0;
}

int mpu_probe_irq(uint16_t port) {
    for (int attempt = 0; attempt < probe_tries; ++attempt) {
        cpu::disable_interrupts();
        const uint8_t kept = inb(pic_mask);
        outb(pic_mask, kept & probe_mask);
        inb(port);
        outb(static_cast<uint16_t>(port + 1), command_reset);
        busy_wait(poll_limit);
        outb(pic_command, read_request_register);
        uint8_t requests = 0;
        for (int i = 0; i < poll_limit; ++i) {
            requests = inb(pic_command);
            if (requests & probe_lines) break;
        }
        const uint8_t lines = requests & probe_lines;
        int line = 0;
        if (lines == 0x04) line = 2;
        else if (lines == 0x08) line = 3;
        else if (lines == 0x20) line = 5;
        else if (lines == 0x80) line = 7;
        outb(pic_mask, kept);
        cpu::enable_interrupts();
        if (line) {
            outb(pic_command, static_cast<uint8_t>(specific_end_of_interrupt + line));
            inb(port);
            return line;
        }
    }
    inb(port);
    return 0;
}

}  // namespace midi
