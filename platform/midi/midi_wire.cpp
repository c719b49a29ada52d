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
    backend->room = [this] {
        std::lock_guard<std::mutex> guard(mutex_);
        return receive_backlog - held_.size();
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

bool MidiWire::MessageEnds::ends(uint8_t byte) {
    if (byte >= 0xF8) return true;  // real-time: a message of its own, even inside another
    if (byte == 0xF0) {
        exclusive_ = true;
        status_ = 0;
        left_ = 0;
        return false;
    }
    if (byte & 0x80) {
        exclusive_ = false;
        left_ = midi_data_length(byte);
        status_ = byte < 0xF0 ? byte : 0;  // a system message cancels running status
        return left_ == 0;                 // F7 among them
    }
    if (exclusive_) return false;
    if (left_ == 0) {
        if (status_ == 0) return stray_ends_;  // data of no message
        left_ = midi_data_length(status_);
    }
    return --left_ == 0;
}

bool MidiWire::room_by_now() {
    return transmit_count_.load() < transmit_limit &&
           std::chrono::steady_clock::now().time_since_epoch().count() >= room_from_.load();
}

void MidiWire::announce_if_due() {
    if (std::chrono::steady_clock::now().time_since_epoch().count() < unannounced_.load()) return;
    std::lock_guard<std::mutex> guard(mutex_);
    announce();
}

void MidiWire::announce() {
    if (unannounced_.load() == 0) return;
    unannounced_.store(0);
    wake_.notify_all();
}

bool MidiWire::send(uint8_t byte) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        const auto now = std::chrono::steady_clock::now();
        if (transmit_.size() >= transmit_limit || now.time_since_epoch().count() < room_from_.load()) return false;
        last_crossed_ = std::max(now, last_crossed_) + midi_byte_time;
        const bool ends = out_ends_.ends(byte);
        transmit_.push_back({byte, ends, last_crossed_});
        const std::size_t n = transmit_.size();
        transmit_count_.store(n);
        // A place is free once the byte transmit_slots places back has crossed.
        room_from_.store(n >= transmit_slots ? transmit_[n - transmit_slots].crossed.time_since_epoch().count() : 0);
        // A transmitter of two bytes takes a byte once the one two places
        // before it has crossed.
        message_taken_ = ends && n >= 3 ? transmit_[n - 3].crossed : Time{};
        wake = ends || n >= transmit_slots;
        if (wake) unannounced_.store(0);
        else if (unannounced_.load() == 0) unannounced_.store(last_crossed_.time_since_epoch().count());
    }
    // After the lock: the woken thread takes it at once.
    if (wake) wake_.notify_all();
    return true;
}

void MidiWire::wait_after_message() {
    std::unique_lock<std::mutex> lock(mutex_);
    const Time until = message_taken_;
    message_taken_ = {};
    if (until <= std::chrono::steady_clock::now()) return;
    host_due_ = until;
    crossing_.wait_until(lock, until, [this] { return stop_; });
    host_due_ = {};
    if (!input_waits_for_host_) return;
    // Woken late, with input held for it: that goes on a byte time from now.
    input_waits_for_host_ = false;
    host_back_ = std::chrono::steady_clock::now();
    lock.unlock();
    wake_.notify_all();
}

bool MidiWire::wait_for_room() {
    std::unique_lock<std::mutex> lock(mutex_);
    announce();  // what the host gave so far must cross for room to come
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        const bool full = transmit_.size() >= transmit_limit;
        const Time room_from = Time(std::chrono::steady_clock::duration(room_from_.load()));
        if (!full && now >= room_from) return true;
        if (stop_ || stalled_) return false;
        if (!full) {
            // The byte ahead finishes crossing then, and half the transmitter
            // a little later; no one need wake us.
            Time until = room_from;
            const std::size_t n = transmit_.size();
            if (n >= transmit_slots / 2) until = std::max(until, transmit_[n - transmit_slots / 2].crossed);
            crossing_.wait_until(lock, until, [this] { return stop_; });
        } else if (!room_.wait_for(lock, stall_time, [this] { return stop_ || transmit_.size() < transmit_limit; })) {
            stalled_ = true;
        }
    }
}

void MidiWire::drain(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    announce();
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
    bool started = false;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        const bool was_empty = held_.empty();
        hold(bytes, count, std::chrono::steady_clock::now());
        // Behind bytes already held these change nothing the cable's thread
        // waits for: it looks again when those have crossed.
        started = was_empty && !held_.empty();
    }
    if (started) wake_.notify_all();
}

void MidiWire::hold(const uint8_t* bytes, std::size_t count, Time there) {
    const std::size_t kept = std::min(count, receive_backlog - held_.size());
    // On an idle cable a byte's time starts when it is there; behind others,
    // when the one before it has crossed.
    if (kept > 0 && held_.empty()) in_due_ = std::max(there, last_in_) + midi_byte_time;
    for (std::size_t i = 0; i < kept; ++i) held_.push_back({bytes[i], in_ends_.ends(bytes[i])});
    dropped_ += count - kept;
}

void MidiWire::hold_what_is_due(Time now) {
    while (!later_.empty() && later_.front().at <= now) {
        hold(later_.front().bytes.data(), later_.front().bytes.size(), later_.front().at);
        later_.pop_front();
    }
}

MidiWire::Time MidiWire::out_run_end() const {
    const std::size_t n = std::min(transmit_.size(), hand_over_run);
    for (std::size_t i = 0; i < n; ++i)
        if (transmit_[i].ends) return transmit_[i].crossed;
    return transmit_[n - 1].crossed;
}

MidiWire::Time MidiWire::in_run_end() const {
    // The last few held go one by one: a reader that is done before the end
    // of a message waits for none of them longer than its time.
    const std::size_t held = held_.size();
    const std::size_t n = held > receive_run ? std::min(receive_run, held - receive_run) : 1;
    std::size_t last = n - 1;
    for (std::size_t i = 0; i < n; ++i)
        if (held_[i].ends) {
            last = i;
            break;
        }
    return in_due_ + static_cast<int>(last) * midi_byte_time;
}

bool MidiWire::hand_out(Time now, std::unique_lock<std::mutex>& lock) {
    if (transmit_.empty() || now < out_run_end()) return false;
    // Everything that has crossed by now: a thread that woke late catches up.
    std::vector<Out>& run = out_run_;
    run.clear();
    while (!transmit_.empty() && transmit_.front().crossed <= now) {
        run.push_back(transmit_.front());
        transmit_.pop_front();
    }
    transmit_count_.store(transmit_.size());
    stalled_ = false;
    if (log_)
        for (const Out& o : run) log_->out.feed(o.byte);
    MidiBackend* backend = backend_.get();
    sending_ = true;
    lock.unlock();
    room_.notify_all();  // for a host that waits on a full transmitter
    if (backend)
        for (const Out& o : run) {
            midi_crossed_at = o.crossed;
            backend->send(o.byte);
        }
    midi_crossed_at = {};
    lock.lock();
    sending_ = false;
    if (transmit_.empty()) drained_.notify_all();
    return true;
}

MidiWire::Time MidiWire::in_start() const { return std::max(in_run_end(), host_back_ + midi_byte_time); }

bool MidiWire::hand_in(Time now, std::unique_lock<std::mutex>& lock) {
    if (held_.empty() || input_waits_for_host_ || now < in_start()) return false;
    if (host_due_ != Time{} && now >= host_due_) {
        // The program would be running again by now on the PC, and may be
        // about to listen: what is due waits until it is.
        input_waits_for_host_ = true;
        return false;
    }
    const auto due = static_cast<std::size_t>((now - in_due_) / midi_byte_time) + 1;
    const std::size_t count = std::min(due, held_.size());
    std::vector<uint8_t>& run = in_run_;
    run.clear();
    for (std::size_t i = 0; i < count; ++i) {
        run.push_back(held_.front().byte);
        held_.pop_front();
    }
    last_in_ = in_due_ + static_cast<int>(count - 1) * midi_byte_time;
    in_due_ = last_in_ + midi_byte_time;
    taken_in_ += count;
    if (log_)
        for (uint8_t b : run) log_->in.feed(b);
    auto receiver = receiver_;
    receiving_ = true;
    lock.unlock();
    if (receiver)
        for (uint8_t b : run) receiver(b);
    lock.lock();
    receiving_ = false;
    drained_.notify_all();
    return true;
}

// Each way, bytes cross one after another at the wire's rate from when they
// are there; what has crossed is handed on when a run of it is complete.
void MidiWire::run() {
    using clock = std::chrono::steady_clock;
    // Its waits end on time, not up to the default 50 microseconds later.
    prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        const auto now = clock::now();
        hold_what_is_due(now);
        if (hand_out(now, lock) || hand_in(now, lock)) continue;
        auto until = Time::max();
        if (!transmit_.empty()) until = std::min(until, out_run_end());
        if (!held_.empty() && !input_waits_for_host_) until = std::min(until, in_start());
        if (!later_.empty()) until = std::min(until, later_.front().at);
        unannounced_.store(0);  // the wait is for every byte taken so far
        if (until == Time::max()) wake_.wait(lock);
        else wake_.wait_until(lock, until);
    }
}

}  // namespace platform
