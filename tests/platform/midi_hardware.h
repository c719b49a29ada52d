// Emulated MIDI hardware for the tests: the interrupt controller and CPU,
// MPU-401 interfaces of our own at test ports, and a scripted interface whose
// answers a test chooses.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/bus/cpu.h"
#include "platform/bus/io_bus.h"
#include "platform/midi/midi_interface.h"
#include "platform/midi/midi_wire.h"
#include "platform/midi/mpu401.h"
#include "platform/bus/pic8259.h"
#include "tests/support/virtual_pc.h"

namespace midi_test {

constexpr uint8_t bit(int line) { return static_cast<uint8_t>(1u << line); }

// The PC's board: the controller on the bus and the interrupt thread (a PC
// of the test's, unless one runs).
inline void start_interrupt_controller() {
    if (!platform::pc_running()) test::start_test_pc();
}

// Interrupts are asynchronous: waits, with a generous limit, for what another
// thread is to bring about. Not a measure of time.
inline bool eventually(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Puts the controller's mask register back as it was.
class MaskGuard {
public:
    MaskGuard() : saved_(platform::master_pic().mask_register()) {}
    ~MaskGuard() { platform::outb(platform::pic::data_port, saved_); }
    MaskGuard(const MaskGuard&) = delete;
    MaskGuard& operator=(const MaskGuard&) = delete;
    uint8_t saved() const { return saved_; }

private:
    uint8_t saved_;
};

class VectorGuard {
public:
    explicit VectorGuard(uint8_t number) : number_(number), saved_(platform::cpu::get_vector(number)) {}
    ~VectorGuard() { platform::cpu::set_vector(number_, saved_); }
    VectorGuard(const VectorGuard&) = delete;
    VectorGuard& operator=(const VectorGuard&) = delete;

private:
    uint8_t number_;
    platform::cpu::InterruptHandler saved_;
};

// The far end of a cable: keeps what arrives, sends back what a test gives.
class RecordingBackend : public platform::MidiBackend {
public:
    void send(uint8_t byte) override {
        std::lock_guard<std::mutex> guard(mutex_);
        received_.push_back(byte);
    }
    std::vector<uint8_t> received() {
        std::lock_guard<std::mutex> guard(mutex_);
        return received_;
    }
    void answer(const std::vector<uint8_t>& bytes) { deliver(bytes.data(), bytes.size()); }

private:
    std::mutex mutex_;
    std::vector<uint8_t> received_;
};

// A genuine emulated MPU-401 on its own cable, answering at base and base + 1
// on the given interrupt line. on_command sees every command before the
// interface does.
class EmulatedInterface {
    platform::MidiInterface interface_;
    RecordingBackend* backend_ = nullptr;

public:
    EmulatedInterface(uint16_t base, int line) : interface_(line, base) {
        auto backend = std::make_unique<RecordingBackend>();
        backend_ = backend.get();
        interface_.connect(std::move(backend));
    }

    platform::Mpu401& mpu() { return interface_.mpu(); }
    RecordingBackend& far_end() { return *backend_; }

    std::function<void(uint8_t command)>& on_command = interface_.on_command;
};

// An interface whose answers to commands a test writes down; each byte for
// the host raises the line as the genuine one does. Counts every port access.
class ScriptedInterface {
public:
    ScriptedInterface(uint16_t base, int line) : base_(base), line_(line) {
        answers_[platform::mpu401::command_version] = {platform::mpu401::acknowledge, platform::mpu401::version};
        ports_ = platform::PortRegistration(
            platform::PortHandler{base, 2, [this](uint16_t port) { return read(port); },
                                  [this](uint16_t port, uint8_t value) { write(port, value); }});
    }
    ~ScriptedInterface() {
        ports_ = platform::PortRegistration();
        std::lock_guard<std::mutex> guard(mutex_);
        if (line_high_) platform::master_pic().lower_line(line_);
    }
    ScriptedInterface(const ScriptedInterface&) = delete;
    ScriptedInterface& operator=(const ScriptedInterface&) = delete;

    // What the interface answers command with (otherwise the acknowledgement).
    void answer(uint8_t command, std::vector<uint8_t> bytes) {
        std::lock_guard<std::mutex> guard(mutex_);
        answers_[command] = std::move(bytes);
    }
    void put_for_host(uint8_t byte) {
        std::lock_guard<std::mutex> guard(mutex_);
        queue(byte);
    }
    int commands(uint8_t command) {
        std::lock_guard<std::mutex> guard(mutex_);
        return commands_[command];
    }
    int accesses() {
        std::lock_guard<std::mutex> guard(mutex_);
        return accesses_;
    }

private:
    uint8_t read(uint16_t port) {
        std::lock_guard<std::mutex> guard(mutex_);
        ++accesses_;
        if (port != base_) {
            return static_cast<uint8_t>(0x3F | (to_host_.empty() ? platform::mpu401::status_input_empty : 0));
        }
        if (to_host_.empty()) return 0xFF;
        const uint8_t byte = to_host_.front();
        to_host_.pop_front();
        set_line(false);
        if (!to_host_.empty()) set_line(true);
        return byte;
    }
    void write(uint16_t port, uint8_t value) {
        std::lock_guard<std::mutex> guard(mutex_);
        ++accesses_;
        if (port == base_) return;
        ++commands_[value];
        const auto a = answers_.find(value);
        if (a == answers_.end()) queue(platform::mpu401::acknowledge);
        else
            for (uint8_t b : a->second) queue(b);
    }
    void queue(uint8_t byte) {  // callers lock
        to_host_.push_back(byte);
        if (!line_high_) set_line(true);
    }
    void set_line(bool high) {  // callers lock
        if (high) platform::master_pic().raise_line(line_);
        else platform::master_pic().lower_line(line_);
        line_high_ = high;
    }

    std::mutex mutex_;
    uint16_t base_;
    int line_;
    bool line_high_ = false;
    std::deque<uint8_t> to_host_;
    std::map<uint8_t, std::vector<uint8_t>> answers_;
    std::map<uint8_t, int> commands_;
    int accesses_ = 0;
    platform::PortRegistration ports_;
};

}  // namespace midi_test
