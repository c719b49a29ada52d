// What a module sends back to a timbre request, as any bytes. The first byte
// of the input chooses what the bytes after it are:
//
// 0: the answer. Read timbre takes it from the driver's receive path and
//    draws what it got. The interface answers a moment after the request is
//    complete (as a module does: the driver turns its receiving on only after
//    sending) and follows it with a well-formed data set, so that every run
//    ends without the driver's wait for a silent module.
// 1, 2: a stream that never ends and holds no answer, as active sensing, a
//    running clock or a busy keyboard sends: the next byte sets its pace, the
//    rest is sent again and again, for 1 without any F0 (no answer begins),
//    for 2 after an F0 and seven header bytes with every byte a status byte
//    (no data byte comes). The read must give up within its limit; the
//    stream ends on its own only long after, so that a read that does not
//    give up is found instead of hanging the fuzzer.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "fuzz/fuzz_machine.h"
#include "midi/midi_commands.h"
#include "midi/timbre_transfer.h"
#include "platform/bus/cpu.h"
#include "platform/bus/io_bus.h"
#include "platform/input/keyboard.h"
#include "platform/midi/mpu401.h"
#include "platform/bus/pic8259.h"

namespace {

namespace mpu401 = platform::mpu401;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

enum class Mode { answer, stream_without_start, stream_after_header };

// Short, so that each run of a stream mode is quick; the read's logic is the
// same for any limit.
constexpr auto read_limit = std::chrono::milliseconds(100);
// What the machine may add to the limit before a read counts as not giving up.
constexpr auto read_slack = std::chrono::milliseconds(400);
constexpr auto stream_length = std::chrono::seconds(2);

// After the request: what comes first, then what comes again and again.
struct Stream {
    Bytes first;
    Bytes repeated;
    std::chrono::microseconds pace{320};
};

class AnsweringInterface {
public:
    AnsweringInterface()
        : ports_(platform::PortHandler{mpu401::data_port, 2, [this](uint16_t port) { return read(port); },
                                       [this](uint16_t port, uint8_t value) { write(port, value); }}) {}

    void set_answer(Bytes answer) {
        stop_sending();
        std::lock_guard<std::mutex> guard(mutex_);
        streaming_ = false;
        answer_ = std::move(answer);
        reset_host_side();
    }
    void set_stream(Stream stream) {
        stop_sending();
        std::lock_guard<std::mutex> guard(mutex_);
        streaming_ = true;
        stream_ = std::move(stream);
        requested_at_ = {};
        reset_host_side();
    }
    // Ends a stream that is still running and waits for its thread.
    void stop_sending() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            stop_ = true;
        }
        stopped_.notify_all();
        if (sending_.joinable()) sending_.join();
        std::lock_guard<std::mutex> guard(mutex_);
        stop_ = false;
    }
    Clock::time_point requested_at() {
        std::lock_guard<std::mutex> guard(mutex_);
        return requested_at_;
    }

private:
    uint8_t read(uint16_t port) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (port == mpu401::status_port)
            return static_cast<uint8_t>(0x3F | (to_host_.empty() ? mpu401::status_input_empty : 0));
        if (to_host_.empty()) return 0xFF;
        const uint8_t byte = to_host_.front();
        to_host_.pop_front();
        set_line(false);  // each byte an edge of its own
        if (!to_host_.empty()) set_line(true);
        return byte;
    }
    void write(uint16_t port, uint8_t value) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (port == mpu401::data_port) {
            if (uart_ && value == 0xF7 && !sending_.joinable()) {
                requested_at_ = Clock::now();
                sending_ = std::thread([this] { streaming_ ? send_stream() : send_answer(); });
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
    // A moment after the request, as a module answers.
    bool wait_a_moment(std::unique_lock<std::mutex>& lock) {
        return !stopped_.wait_for(lock, std::chrono::milliseconds(1), [this] { return stop_; });
    }
    void send_answer() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!wait_a_moment(lock)) return;
        for (uint8_t b : answer_) queue(b);
        for (uint8_t b : filler()) queue(b);
    }
    void send_stream() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!wait_a_moment(lock)) return;
        for (uint8_t b : stream_.first) queue(b);
        if (stream_.repeated.empty()) return;
        const auto end = Clock::now() + stream_length;
        for (std::size_t i = 0; Clock::now() < end; ++i) {
            if (stopped_.wait_for(lock, stream_.pace, [this] { return stop_; })) return;
            queue(stream_.repeated[i % stream_.repeated.size()]);
        }
    }
    static Bytes filler() {
        Bytes m = {0xF0, 0x41, 0x10, 0x2B, 0x12, 0x10, 0x10, 0x00};
        m.resize(8 + 50, 0);
        m.push_back(0x60);
        m.push_back(0xF7);
        return m;
    }
    void reset_host_side() {  // callers lock
        to_host_.clear();
        set_line(false);
    }
    void queue(uint8_t byte) {  // callers lock
        to_host_.push_back(byte);
        if (!line_high_) set_line(true);
    }
    void set_line(bool high) {  // callers lock
        if (high == line_high_) return;
        if (high) platform::master_pic().raise_line(2);
        else platform::master_pic().lower_line(2);
        line_high_ = high;
    }

    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stop_ = false;
    bool uart_ = false;
    bool line_high_ = false;
    bool streaming_ = false;
    Bytes answer_;
    Stream stream_;
    Clock::time_point requested_at_{};
    std::deque<uint8_t> to_host_;
    std::thread sending_;
    platform::PortRegistration ports_;
};

AnsweringInterface& interface() {
    static AnsweringInterface* it = [] {
        fuzz::start_fuzz_pc();
        return new AnsweringInterface;
    }();
    return *it;
}

Stream stream_from(Mode mode, const uint8_t* data, std::size_t size) {
    Stream s;
    if (size > 0) s.pace = std::chrono::microseconds(320 * (1 + data[0] % 16));
    for (std::size_t i = 1; i < size; ++i) {
        if (mode == Mode::stream_without_start) {
            if (data[i] != 0xF0) s.repeated.push_back(data[i]);
        } else if (s.first.size() < 8) {
            if (s.first.empty()) s.first.push_back(0xF0);
            s.first.push_back(data[i]);
        } else {
            s.repeated.push_back(static_cast<uint8_t>(data[i] | 0x80));
        }
    }
    return s;
}

void read_from_stream(Mode mode, const uint8_t* data, std::size_t size) {
    interface().set_stream(stream_from(mode, data, size));
    midi::start_midi_link();
    timbre::TimbreData block{};
    const bool answered = midi::read_part_timbre(1, block, read_limit);
    const Clock::time_point requested = interface().requested_at();
    const auto waited = Clock::now() - requested;
    interface().stop_sending();
    midi::close_midi_link();
    if (requested == Clock::time_point{}) {
        std::fputs("the request never reached the interface\n", stderr);
        std::abort();
    }
    if (answered) {
        std::fputs("a stream without an answer was taken for one\n", stderr);
        std::abort();
    }
    if (waited > read_limit + read_slack) {
        std::fprintf(stderr, "the read went on for %lld ms with a limit of %lld ms\n",
                     static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()),
                     static_cast<long long>(read_limit.count()));
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    interface();
    fuzz::open_screen();
    const auto mode = static_cast<Mode>(data[0] % 3);
    if (mode != Mode::answer) {
        read_from_stream(mode, data + 1, size - 1);
        return 0;
    }
    interface().set_answer(Bytes(data + 1, data + size));
    fuzz::feed_keys({*platform::key_for_char('1'), platform::make_key(platform::scan::enter, 13)});
    midi::read_timbre_command();
    return 0;
}
