// A sound module of the tests' own at the far end of a pseudo-terminal: the
// editor gets QDL55_MIDI=device:/dev/pts/N, a thread here reads the other side,
// records every message and answers timbre requests with data sets built here.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/harness.h"
#include "timbre/timbre_data.h"

namespace e2e {

using Bytes = std::vector<uint8_t>;
using Timbre = std::array<uint8_t, 50>;
using Clock = std::chrono::steady_clock;

inline uint8_t checksum(const Bytes& m, std::size_t from) {
    unsigned sum = 0;
    for (std::size_t i = from; i < m.size(); ++i) sum += m[i];
    return static_cast<uint8_t>((128 - sum % 128) % 128);
}

inline Bytes sealed(Bytes m) {
    m.push_back(checksum(m, 5));
    m.push_back(0xF7);
    return m;
}

// The module's exclusive messages: request (RQ1) and data set (DT1) for part 1..6.
inline Bytes request(int part) {
    return sealed({0xF0, 0x41, 0x10, 0x2B, 0x11, 0x10, static_cast<uint8_t>(0x0F + part), 0x00, 0x00, 0x00, 0x32});
}
inline Bytes data_set(int part, int offset, const Bytes& data) {
    Bytes m = {0xF0, 0x41, 0x10, 0x2B, 0x12, 0x10, static_cast<uint8_t>(0x0F + part), static_cast<uint8_t>(offset)};
    m.insert(m.end(), data.begin(), data.end());
    return sealed(m);
}
inline Bytes timbre_set(int part, const Timbre& t) { return data_set(part, 0, Bytes(t.begin(), t.end())); }
inline Bytes parameter_set(int part, int offset, uint8_t value) { return data_set(part, offset, {value}); }

// A timbre that differs from the other parts' in most bytes: twelve name
// characters (padded with blanks, coded by the editor's encoder, whose bytes
// timbre_data_test.cpp pins), tone card 0, small values after it.
inline Timbre make_timbre(const std::string& name, uint8_t seed) {
    timbre::TimbreData data;
    timbre::set_timbre_name(data, name);
    Timbre t = data.bytes;
    t[24] = 0;  // internal tones: tone0.dat
    for (std::size_t i = 25; i < 50; ++i) t[i] = static_cast<uint8_t>(1 + (seed + 3 * i) % 14);
    t[25] = static_cast<uint8_t>(seed);       // tone number
    t[26] = static_cast<uint8_t>(60 + seed);  // level
    t[43] = static_cast<uint8_t>(seed % 11);  // waveform
    return t;
}

// A tone file for card 0, so that drawing the panel finds its names.
inline std::string tone_file() {
    std::string file = "TONES00";
    for (int n = 1; n <= 128; ++n) file += "TONE NAME   ";
    for (int n = 1; n <= 128; ++n) file += "TONE TYPE   ";
    return file;
}

inline std::string hex(const Bytes& m) {
    std::string s;
    char b[4];
    for (uint8_t x : m) {
        std::snprintf(b, sizeof b, "%s%02X", s.empty() ? "" : " ", x);
        s += b;
    }
    return s;
}
inline std::vector<std::string> hex_all(const std::vector<Bytes>& ms) {
    std::vector<std::string> out;
    for (const Bytes& m : ms) out.push_back(hex(m));
    return out;
}

// How the module answers a request for one part.
struct Answer {
    enum class Kind { whole, partial, silent } kind = Kind::whole;
    Bytes before;                            // sent ahead of the F0
    std::map<std::size_t, Bytes> inside;     // status bytes sent before data byte n
    std::map<std::size_t, Bytes> in_header;  // sent before byte k (1..7) of the message
    std::size_t partial_bytes = 0;           // data bytes sent by a partial answer
    // The first slow_bytes bytes go one at a time, each slow_gap after the
    // one before (the first slow_gap after the request); the rest at once.
    std::size_t slow_bytes = 0;
    std::chrono::milliseconds slow_gap{0};
};

// The far end's reader: hands each byte read from fd to take until stop is set
// or take returns false, and counts in idle_polls every 20 ms that brought
// nothing, so that a test can wait until the device has been quiet.
template <typename Take>
void read_device(int fd, const std::atomic<bool>& stop, std::atomic<unsigned>& idle_polls, Take take) {
    while (!stop) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN)) {
            ++idle_polls;
            continue;
        }
        uint8_t buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        for (ssize_t i = 0; i < n; ++i)
            if (!take(buffer[i])) return;
    }
}

class PtyModule {
public:
    struct Received {
        Bytes bytes;
        Clock::time_point at;  // when its last byte came
    };

    PtyModule() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            throw std::runtime_error("no pseudo-terminal");
        ::fcntl(master_, F_SETFD, FD_CLOEXEC);
        slave_path_ = ::ptsname(master_);
        // Held open here too, so the master side never reads a hang-up
        // before the editor opens its end or after it closed it.
        slave_ = ::open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave_ < 0) throw std::runtime_error("cannot open " + slave_path_);
        // Raw from the start: what the module sends before the editor opens
        // its end is neither echoed back nor changed.
        termios t{};
        if (::tcgetattr(slave_, &t) == 0) {
            ::cfmakeraw(&t);
            ::tcsetattr(slave_, TCSANOW, &t);
        }
        thread_ = std::thread([this] { run(); });
    }
    ~PtyModule() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            stop_ = true;
        }
        stopping_.notify_all();
        if (stream_thread_.joinable()) stream_thread_.join();
        thread_.join();
        ::close(slave_);
        ::close(master_);
    }
    PtyModule(const PtyModule&) = delete;
    PtyModule& operator=(const PtyModule&) = delete;

    std::string setting() const { return "device:" + slave_path_; }

    void set_part(int part, const Timbre& t, Answer answer = {}) {
        std::lock_guard<std::mutex> guard(mutex_);
        parts_[part] = {t, std::move(answer)};
    }

    // From now on a whole-timbre data set for a part that set_part gave
    // becomes what the part answers with, as a module keeps it; except,
    // when ignored_part is given, the data sets for that part.
    void keep_data_sets(int ignored_part = 0) {
        std::lock_guard<std::mutex> guard(mutex_);
        keeps_data_sets_ = true;
        ignored_part_ = ignored_part;
    }
    Timbre part(int number) {
        settle();
        std::lock_guard<std::mutex> guard(mutex_);
        return parts_[number].timbre;
    }

    // From now until the module ends, bytes is sent again every interval, as
    // a module's active sensing or a running clock comes between everything.
    void stream(Bytes bytes, std::chrono::milliseconds interval) {
        stream_thread_ = std::thread([this, bytes, interval] {
            std::unique_lock<std::mutex> lock(mutex_);
            while (!stopping_.wait_for(lock, interval, [this] { return stop_.load(); })) {
                lock.unlock();
                write_all(bytes);
                lock.lock();
            }
        });
    }

    std::vector<Received> received() {
        settle();
        std::lock_guard<std::mutex> guard(mutex_);
        return received_;
    }

    // Waits until the reader has found the device quiet twice since the call,
    // so every byte the editor wrote before it ended has been taken in.
    void settle() {
        const unsigned start = idle_polls_.load();
        for (int i = 0; i < 200 && idle_polls_.load() < start + 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::vector<Bytes> messages() {
        std::vector<Bytes> out;
        for (const Received& r : received()) out.push_back(r.bytes);
        return out;
    }

    // What the module sent in answer to its requests, as written.
    std::vector<Bytes> answers() {
        std::lock_guard<std::mutex> guard(mutex_);
        return answers_;
    }

private:
    struct Part {
        Timbre timbre{};
        Answer answer;
    };

    std::atomic<unsigned> idle_polls_{0};

    void run() {
        Bytes message;
        read_device(master_, stop_, idle_polls_, [&](uint8_t b) {
            if (b == 0xF0) message.clear();
            if (b == 0xF0 || !message.empty()) message.push_back(b);
            else record({b});  // anything outside an exclusive message shows up on its own
            if (b == 0xF7 && !message.empty()) {
                record(message);
                answer(message);
                message.clear();
            }
            return true;
        });
    }

    void record(const Bytes& m) {
        std::lock_guard<std::mutex> guard(mutex_);
        received_.push_back({m, Clock::now()});
    }

    void answer(const Bytes& m) {
        Part part;
        int number = 0;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            for (auto& [p, state] : parts_) {
                if (m == request(p)) {
                    number = p;
                    part = state;
                }
                const Bytes set = timbre_set(p, state.timbre);
                const bool whole_set_for_p =
                    m.size() == set.size() && std::equal(m.begin(), m.begin() + 8, set.begin());
                if (keeps_data_sets_ && whole_set_for_p && p != ignored_part_)
                    std::copy(m.begin() + 8, m.begin() + 58, state.timbre.begin());
            }
        }
        if (number == 0 || part.answer.kind == Answer::Kind::silent) return;
        Bytes out = part.answer.before;
        const Bytes whole = timbre_set(number, part.timbre);
        for (std::size_t k = 0; k < 8; ++k) {
            if (const auto it = part.answer.in_header.find(k); it != part.answer.in_header.end())
                out.insert(out.end(), it->second.begin(), it->second.end());
            out.push_back(whole[k]);
        }
        const std::size_t count = part.answer.kind == Answer::Kind::partial ? part.answer.partial_bytes : 50;
        for (std::size_t n = 0; n < count; ++n) {
            if (const auto it = part.answer.inside.find(n); it != part.answer.inside.end())
                out.insert(out.end(), it->second.begin(), it->second.end());
            out.push_back(part.timbre[n]);
        }
        if (count == 50) out.insert(out.end(), whole.end() - 2, whole.end());
        {
            std::lock_guard<std::mutex> guard(mutex_);
            answers_.push_back(out);
        }
        const std::size_t slow = std::min(part.answer.slow_bytes, out.size());
        for (std::size_t k = 0; k < slow && !stop_; ++k) {
            std::this_thread::sleep_for(part.answer.slow_gap);
            write_all({out[k]});
        }
        write_all(Bytes(out.begin() + static_cast<std::ptrdiff_t>(slow), out.end()));
    }

    void write_all(const Bytes& bytes) {
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t w = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (w <= 0) return;
            done += static_cast<std::size_t>(w);
        }
    }

    int master_ = -1, slave_ = -1;
    std::string slave_path_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::map<int, Part> parts_;
    bool keeps_data_sets_ = false;
    int ignored_part_ = 0;
    std::vector<Received> received_;
    std::vector<Bytes> answers_;
    std::condition_variable stopping_;
    std::thread stream_thread_;
    std::thread thread_;
};

// A work folder the editor runs in on Hercules (no logo program needed).
inline void prepare(const test::WorkFolder& folder) { folder.write("tone0.dat", tone_file()); }

inline test::RunResult run(const test::WorkFolder& folder, const std::string& script,
                           std::map<std::string, std::string> env) {
    test::RunOptions options;
    options.video = "hercules";
    options.env = std::move(env);
    return test::run_headless(folder, script, options);
}

using test::closing_line;

// A program that should have ended long before is ended by force (exit code
// 137), so that a wait without end fails its test instead of hanging it.
inline std::vector<std::string> with_kill_timeout(std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"/usr/bin/timeout", "-s", "KILL", "20"});
    return argv;
}
// Where input could pile up without bound: the address space is capped, so
// that the program fails at once instead of taking the machine's memory.
// Not under the sanitizers, whose shadow memory needs terabytes of it.
inline std::vector<std::string> with_memory_cap(std::vector<std::string> argv) {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    argv.insert(argv.begin(), {"/usr/bin/prlimit", "--as=" + std::to_string(1UL << 30)});
#endif
    return argv;
}
inline test::RunResult run_bounded(const test::WorkFolder& folder, const std::string& script,
                                   std::map<std::string, std::string> env) {
    return test::run_command(with_kill_timeout({QDL55_BINARY}),
                             test::headless_settings(folder, script, "hercules", std::move(env)), folder.path());
}

// A module whose MIDI OUT never rests, or whose answer comes awkwardly, and
// whether a read gets the timbre whole (otherwise it reports no answer).
struct RestlessModule {
    const char* name;
    Bytes stream;                               // sent again and again while the module runs
    std::chrono::milliseconds stream_every{0};  // how far apart; zero: no stream
    Answer answer;
    bool answered;
};

inline std::vector<RestlessModule> restless_modules() {
    using std::chrono::milliseconds;
    Answer silent;
    silent.kind = Answer::Kind::silent;
    Answer real_time_inside;
    real_time_inside.in_header = {{1, {0xF8}}, {4, {0xFE, 0xF8}}, {7, {0xFF}}};
    real_time_inside.inside = {{0, {0xF8}}, {49, {0xFE}}};
    Answer slow;  // the answer takes longer than the limit, but never stops for long
    slow.slow_bytes = 6;
    slow.slow_gap = milliseconds(300);
    return {
        {"ActiveSensingButNoAnswer", {0xFE}, milliseconds(300), silent, false},
        {"RunningClockButNoAnswer", {0xF8}, milliseconds(20), silent, false},
        {"DataBytesWithoutAStart", {0x3C, 0x40}, milliseconds(50), silent, false},
        {"RealTimeBytesInsideTheHeader", {}, milliseconds(0), real_time_inside, true},
        {"SlowSteadyAnswerAmidActiveSensing", {0xFE}, milliseconds(300), slow, true},
    };
}
inline void PrintTo(const RestlessModule& m, std::ostream* os) { *os << m.name; }
inline std::string restless_name(const ::testing::TestParamInfo<RestlessModule>& info) { return info.param.name; }

// The module of case c, its part 2 holding t.
inline void set_up(PtyModule& module, const RestlessModule& c, const Timbre& t) {
    module.set_part(2, t, c.answer);
    if (c.stream_every.count() > 0) module.stream(c.stream, c.stream_every);
}

}  // namespace e2e
