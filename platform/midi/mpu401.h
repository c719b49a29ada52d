// An MPU-401 MIDI interface at ports 0x330/0x331, as the genuine one behaves:
// power-on (intelligent) mode answering its commands with an acknowledgement,
// and UART mode passing every data byte through.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

#include "platform/bus/io_bus.h"
#include "platform/midi/midi_wire.h"

namespace platform {

namespace mpu401 {
constexpr uint16_t data_port = 0x330;
constexpr uint16_t status_port = 0x331;       // read; writes are commands
constexpr uint8_t status_output_busy = 0x40;  // host may not write now
constexpr uint8_t status_input_empty = 0x80;  // no byte waiting for the host
constexpr uint8_t command_reset = 0xFF;
constexpr uint8_t command_uart_mode = 0x3F;
constexpr uint8_t command_version = 0xAC;
constexpr uint8_t command_revision = 0xAD;
constexpr uint8_t acknowledge = 0xFE;
constexpr uint8_t version = 0x15;  // version 1.5
constexpr uint8_t revision = 0x01;
}  // namespace mpu401

enum class MpuMode { intelligent, uart };

// The mode a command leaves the interface in, and whether it is acknowledged.
struct MpuCommandResult {
    MpuMode mode;
    bool acknowledged;
    int reply = -1;  // a byte that follows the acknowledgement, if any
};
MpuCommandResult mpu_command_result(MpuMode mode, uint8_t command);

class Mpu401 {
public:
    // Bytes for the host that the interface holds; one that comes when it is
    // full is lost. More than a real interface's few, so that a host thread
    // the operating system keeps waiting for a moment loses nothing.
    static constexpr std::size_t host_fifo_size = 256;

    Mpu401(MidiWire& wire, int irq_line);

    // A status read takes no lock; one that finds the transmitter full says
    // so, and sleeps until it has room (MidiWire::wait_for_room). A data
    // write that ends a message returns when the real interface would have
    // taken that byte (MidiWire::wait_after_message).
    uint8_t read(uint16_t port);
    void write(uint16_t port, uint8_t value);

    // A byte arriving on MIDI IN.
    void receive(uint8_t byte);

    MpuMode mode();
    // Bytes lost because the host did not take them in time.
    std::size_t dropped_bytes();

private:
    void queue_for_host(uint8_t byte);  // callers lock
    void update_line();                 // callers lock, after every change of to_host_

    std::mutex mutex_;
    MidiWire& wire_;
    int irq_line_;
    MpuMode mode_ = MpuMode::intelligent;
    std::deque<uint8_t> to_host_;
    std::atomic<bool> input_empty_{true};  // to_host_.empty(), for the status read
    std::size_t dropped_ = 0;
    uint8_t last_read_ = 0xFF;
    bool line_high_ = false;
};

}  // namespace platform
