#include "platform/midi/mpu401.h"

#include "platform/bus/cpu.h"
#include "platform/bus/pic8259.h"

namespace platform {

MpuCommandResult mpu_command_result(MpuMode mode, uint8_t command) {
    if (mode == MpuMode::uart) {
        // In UART mode only a reset is heard; the genuine interface does not
        // acknowledge it there.
        if (command == mpu401::command_reset) return {MpuMode::intelligent, false};
        return {MpuMode::uart, false};
    }
    switch (command) {
    case mpu401::command_reset: return {MpuMode::intelligent, true};
    case mpu401::command_uart_mode: return {MpuMode::uart, true};
    case mpu401::command_version: return {MpuMode::intelligent, true, mpu401::version};
    case mpu401::command_revision: return {MpuMode::intelligent, true, mpu401::revision};
    default: return {MpuMode::intelligent, true};
    }
}

Mpu401::Mpu401(MidiWire& wire, int irq_line) : wire_(wire), irq_line_(irq_line) {}

MpuMode Mpu401::mode() {
    std::lock_guard<std::mutex> guard(mutex_);
    return mode_;
}

void Mpu401::update_line() {
    input_empty_.store(to_host_.empty());
    // Each byte for the host is an edge of its own on the interrupt line.
    if (line_high_) {
        master_pic().lower_line(irq_line_);
        line_high_ = false;
    }
    if (!to_host_.empty()) {
        master_pic().raise_line(irq_line_);
        line_high_ = true;
    }
}

std::size_t Mpu401::dropped_bytes() {
    std::lock_guard<std::mutex> guard(mutex_);
    return dropped_;
}

void Mpu401::queue_for_host(uint8_t byte) {
    if (to_host_.size() >= host_fifo_size) {
        ++dropped_;
        return;
    }
    to_host_.push_back(byte);
    if (!line_high_) update_line();
    input_empty_.store(false);
}

uint8_t Mpu401::read(uint16_t port) {
    if (port == mpu401::status_port) {
        uint8_t status = 0x3F;
        if (input_empty_.load()) status |= mpu401::status_input_empty;
        if (!wire_.can_send()) {
            // The driver polls again until the bit clears, which on the PC
            // comes within a byte's wire time: the read says busy, but only
            // returns once the next one will not, instead of the host spinning.
            // A handler, which only looks for input, is not kept.
            status |= mpu401::status_output_busy;
            if (!cpu::in_interrupt_handler()) wire_.wait_for_room();
        }
        return status;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    if (!to_host_.empty()) {
        last_read_ = to_host_.front();
        to_host_.pop_front();
        update_line();
    }
    return last_read_;
}

void Mpu401::write(uint16_t port, uint8_t value) {
    if (port == mpu401::data_port) {
        // A message's bytes go in at once, and the host waits once at its
        // end for as long as the real interface would have kept it.
        if (mode() == MpuMode::uart && wire_.send(value) && !cpu::in_interrupt_handler()) wire_.wait_after_message();
        return;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    const MpuCommandResult r = mpu_command_result(mode_, value);
    if (value == mpu401::command_reset) to_host_.clear();
    mode_ = r.mode;
    if (r.acknowledged) queue_for_host(mpu401::acknowledge);
    if (r.reply >= 0) queue_for_host(static_cast<uint8_t>(r.reply));
    update_line();
}

void Mpu401::receive(uint8_t byte) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (mode_ == MpuMode::uart) queue_for_host(byte);
}

}  // namespace platform
