// What a module sends back to a timbre request, as any bytes: Read timbre
// takes them from the driver's receive path and draws what it got. The bytes
// come from an interface on the bus that answers a moment after the request
// is complete (as a module does: the driver turns its receiving on only after
// sending), followed by a well-formed data set, so that every run ends
// without the driver's one-second wait for a silent module.
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "fuzz/fuzz_machine.h"
#include "midi/exclusive.h"
#include "platform/cpu.h"
#include "platform/io_bus.h"
#include "platform/keyboard.h"
#include "platform/mpu401.h"
#include "platform/pic8259.h"

namespace {

namespace mpu401 = platform::mpu401;

class AnsweringInterface {
public:
    AnsweringInterface()
        : ports_(platform::PortHandler{mpu401::data_port, 2, [this](uint16_t port) { return read(port); },
                                       [this](uint16_t port, uint8_t value) { write(port, value); }}) {}

    void set_answer(std::vector<uint8_t> answer) {
        if (answering_.joinable()) answering_.join();
        std::lock_guard<std::mutex> guard(mutex_);
        answer_ = std::move(answer);
        to_host_.clear();
        set_line(false);
    }

private:
    uint8_t read(uint16_t port) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (port == mpu401::status_port)
            return static_cast<uint8_t>(0x3F | (to_host_.empty() ? mpu401::status_input_empty : 0));
        if (to_host_.empty()) return 0xFF;
        const uint8_t byte = to_host_.front();
        to_host_.pop_front();
        set_line(false);   // each byte an edge of its own
        if (!to_host_.empty()) set_line(true);
        return byte;
    }
    void write(uint16_t port, uint8_t value) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (port == mpu401::data_port) {
            if (uart_ && value == 0xF7) {
                if (answering_.joinable()) answering_.join();
                answering_ = std::thread([this] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    std::lock_guard<std::mutex> guard(mutex_);
                    for (uint8_t b : answer_) queue(b);
                    for (uint8_t b : filler()) queue(b);
                });
            }
            return;
        }
        const platform::MpuCommandResult r =
            platform::mpu_command_result(uart_ ? platform::MpuMode::uart : platform::MpuMode::intelligent, value);
        if (value == mpu401::command_reset) to_host_.clear();
        uart_ = r.mode == platform::MpuMode::uart;
        if (r.acknowledged) queue(mpu401::acknowledge);
        if (r.reply >= 0) queue(static_cast<uint8_t>(r.reply));
    }
    static std::vector<uint8_t> filler() {
        std::vector<uint8_t> m = {0xF0, 0x41, 0x10, 0x2B, 0x12, 0x10, 0x10, 0x00};
        m.resize(8 + 50, 0);
        m.push_back(0x60);
        m.push_back(0xF7);
        return m;
    }
    void queue(uint8_t byte) {   // callers lock
        to_host_.push_back(byte);
        if (!line_high_) set_line(true);
    }
    void set_line(bool high) {   // callers lock
        if (high == line_high_) return;
        if (high) platform::master_pic().raise_line(2);
        else platform::master_pic().lower_line(2);
        line_high_ = high;
    }

    std::mutex mutex_;
    bool uart_ = false;
    bool line_high_ = false;
    std::vector<uint8_t> answer_;
    std::deque<uint8_t> to_host_;
    std::thread answering_;
    platform::PortRegistration ports_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static AnsweringInterface* interface = [] {
        platform::install_pic();
        platform::cpu::start_interrupt_thread();
        return new AnsweringInterface;
    }();
    fuzz::open_screen();
    interface->set_answer(std::vector<uint8_t>(data, data + size));
    fuzz::feed_keys({*platform::key_for_char('1'), platform::make_key(platform::scan::enter, 13)});
    midi::read_timbre_command();
    return 0;
}
