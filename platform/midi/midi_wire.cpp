#include "platform/midi/midi_wire.h"

#include <sys/prctl.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/machine/host_file.h"
#include "platform/midi/midi_assembler.h"

namespace platform {

namespace {
const auto program_start = std::chrono::steady_clock::now();
}

struct MidiWire::Log {
    explicit Log(AppendLog& log) : file(log) {}
    AppendLog& file;
    MidiAssembler out{[this](const std::vector<uint8_t>& m) { write("out", m); }};
    MidiAssembler in{[this](const std::vector<uint8_t>& m) { write("in", m); }};

    // Opened at start and never waiting: a reader that falls behind loses
    // lines, the cable never stops for the log.
    void write(const char* direction, const std::vector<uint8_t>& message) {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - program_start)
                .count();
        std::string line = std::to_string(ms) + " " + direction;
        char hex[4];
        for (uint8_t b : message) {
            std::snprintf(hex, sizeof hex, " %02X", b);
            line += hex;
        }
        file.write_line(line);
    }
};

MidiWire::MidiWire() : thread_([this] { run(); }) {}

MidiWire::~MidiWire() { stop(); }

void MidiWire::stop() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    room_.notify_all();
    crossing_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void MidiWire::attach(std::unique_ptr<MidiBackend> backend) {
    backend->deliver = [this](const uint8_t* bytes, std::size_t count) { from_backend(bytes, count); };
    backend->deliver_at = [this](const uint8_t* bytes, std::size_t count, std::chrono::steady_clock::time_point at) {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            const auto after = std::upper_bound(later_.begin(), later_.end(), at,
                                                [](auto time, const Later& l) { return time < l.at; });
            later_.insert(after, Later{at, std::vector<uint8_t>(bytes, bytes + count)});
        }
        wake_.notify_all();
    };
    MidiBackend& attached = *backend;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        backend_ = std::move(backend);
    }
    attached.start();
}

void MidiWire::set_receiver(std::function<void(uint8_t)> receiver) {
    std::lock_guard<std::mutex> guard(mutex_);
    receiver_ = std::move(receiver);
}

void MidiWire::set_log(AppendLog& log) {
    std::lock_guard<std::mutex> guard(mutex_);
    log_ = std::make_unique<Log>(log);
}

bool MidiWire::room_by_now() {
    return transmit_count_.load() < transmit_limit &&
           std::chrono::steady_clock::now().time_since_epoch().count() >= room_from_.load();
}

bool MidiWire::send(uint8_t byte) {
    bool was_empty = false;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        const auto now = std::chrono::steady_clock::now();
        if (transmit_.size() >= transmit_limit || now.time_since_epoch().count() < room_from_.load()) return false;
        was_empty = transmit_.empty();
        room_from_.store(last_crossed_.time_since_epoch().count());
        last_crossed_ = std::max(now, last_crossed_) + midi_byte_time;
        transmit_.push_back({byte, last_crossed_});
        transmit_count_.store(transmit_.size());
    }
    // Behind another byte this one changes nothing the cable's thread waits
    // for: it wakes when that one has crossed anyway.
    if (was_empty) wake_.notify_all();
    return true;
}

bool MidiWire::wait_for_room() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        const bool full = transmit_.size() >= transmit_limit;
        const auto room_from =
            std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(room_from_.load()));
        if (!full && now >= room_from) return true;
        if (stop_ || stalled_) return false;
        if (!full) {
            // The byte ahead finishes crossing then; no one need wake us.
            crossing_.wait_until(lock, room_from, [this] { return stop_; });
        } else if (!room_.wait_for(lock, stall_time, [this] { return stop_ || transmit_.size() < transmit_limit; })) {
            stalled_ = true;
        }
    }
}

void MidiWire::drain(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    const std::size_t held_until = taken_in_ + held_.size();
    drained_.wait_for(lock, limit, [this, held_until] {
        if (stop_) return true;  // nothing crosses any more
        return transmit_.empty() && !sending_ && taken_in_ >= held_until && !receiving_;
    });
    MidiBackend* backend = backend_.get();
    lock.unlock();
    if (backend) backend->flush(limit);
}

std::size_t MidiWire::held_bytes() {
    std::lock_guard<std::mutex> guard(mutex_);
    return held_.size();
}

std::size_t MidiWire::dropped_bytes() {
    std::lock_guard<std::mutex> guard(mutex_);
    return dropped_;
}

void MidiWire::from_backend(const uint8_t* bytes, std::size_t count) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        hold(bytes, count);
    }
    wake_.notify_all();
}

void MidiWire::hold(const uint8_t* bytes, std::size_t count) {
    const std::size_t kept = std::min(count, receive_backlog - held_.size());
    held_.insert(held_.end(), bytes, bytes + kept);
    dropped_ += count - kept;
}

void MidiWire::hold_what_is_due(std::chrono::steady_clock::time_point now) {
    while (!later_.empty() && later_.front().at <= now) {
        hold(later_.front().bytes.data(), later_.front().bytes.size());
        later_.pop_front();
    }
}

// One byte each way every byte time; a byte's time starts when it is there.
void MidiWire::run() {
    using clock = std::chrono::steady_clock;
    // Its waits end on time, not up to the default 50 microseconds later.
    prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        const auto now = clock::now();
        hold_what_is_due(now);
        bool idle = later_.empty();
        if (!transmit_.empty()) {
            idle = false;
            if (now >= transmit_.front().crossed) {
                const uint8_t byte = transmit_.front().byte;
                transmit_.pop_front();
                transmit_count_.store(transmit_.size());
                stalled_ = false;
                if (log_) log_->out.feed(byte);
                MidiBackend* backend = backend_.get();
                sending_ = true;
                lock.unlock();
                room_.notify_all();  // for a host that waits on a full transmitter
                if (backend) backend->send(byte);
                lock.lock();
                sending_ = false;
                if (transmit_.empty()) drained_.notify_all();
                continue;
            }
        }
        if (!held_.empty()) {
            idle = false;
            // A byte's time starts when it is there, and again after the thread
            // fell behind by more than the run it hands over at once.
            if (next_in_ == clock::time_point{} || next_in_ < now - hand_over_run * midi_byte_time)
                next_in_ = now + midi_byte_time;
            if (now >= next_in_) {
                const uint8_t byte = held_.front();
                held_.pop_front();
                ++taken_in_;
                next_in_ += midi_byte_time;
                if (held_.empty()) next_in_ = {};
                if (log_) log_->in.feed(byte);
                auto receiver = receiver_;
                receiving_ = true;
                lock.unlock();
                if (receiver) receiver(byte);
                lock.lock();
                receiving_ = false;
                drained_.notify_all();
                continue;
            }
        }
        if (idle) {
            wake_.wait(lock);
        } else {
            auto until = clock::time_point::max();
            if (!transmit_.empty())
                until = std::min(until, transmit_[std::min(transmit_.size(), hand_over_run) - 1].crossed);
            if (!held_.empty()) {
                // The last run's worth held goes byte by byte: what a reader
                // waits for last is the end of a message.
                const std::size_t n = held_.size();
                const auto run = static_cast<int>(n > hand_over_run ? std::min(hand_over_run, n - hand_over_run) : 1);
                until = std::min(until, next_in_ + (run - 1) * midi_byte_time);
            }
            if (!later_.empty()) until = std::min(until, later_.front().at);
            wake_.wait_until(lock, until);
        }
    }
}

}  // namespace platform
