#include "platform/midi/midi_wire.h"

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

bool MidiWire::can_send() {
    std::lock_guard<std::mutex> guard(mutex_);
    return transmit_.size() < transmit_slots;
}

bool MidiWire::send(uint8_t byte) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (transmit_.size() >= transmit_slots) return false;
        transmit_.push_back(byte);
    }
    wake_.notify_all();
    return true;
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
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        const auto now = clock::now();
        hold_what_is_due(now);
        bool idle = later_.empty();
        if (!transmit_.empty()) {
            idle = false;
            if (next_out_ == clock::time_point{} || next_out_ < now - midi_byte_time) next_out_ = now + midi_byte_time;
            if (now >= next_out_) {
                const uint8_t byte = transmit_.front();
                transmit_.pop_front();
                next_out_ += midi_byte_time;
                if (transmit_.empty()) next_out_ = {};
                if (log_) log_->out.feed(byte);
                MidiBackend* backend = backend_.get();
                sending_ = true;
                lock.unlock();
                if (backend) backend->send(byte);
                lock.lock();
                sending_ = false;
                if (transmit_.empty()) drained_.notify_all();
                continue;
            }
        }
        if (!held_.empty()) {
            idle = false;
            if (next_in_ == clock::time_point{} || next_in_ < now - midi_byte_time) next_in_ = now + midi_byte_time;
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
            if (!transmit_.empty()) until = std::min(until, next_out_);
            if (!held_.empty()) until = std::min(until, next_in_);
            if (!later_.empty()) until = std::min(until, later_.front().at);
            wake_.wait_until(lock, until);
        }
    }
}

}  // namespace platform
