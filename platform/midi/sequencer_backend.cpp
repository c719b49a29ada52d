#include "platform/midi/sequencer_backend.h"

#include <cstdio>

namespace platform {

namespace {

constexpr uint8_t time_code = 0xF1;
constexpr uint8_t timing_clock = 0xF8;
constexpr uint8_t timing_tick = 0xF9;  // ALSA's 10 ms tick, timing like the clock
constexpr uint8_t active_sensing = 0xFE;
constexpr uint8_t exclusive = 0xF0;
constexpr uint8_t end_of_exclusive = 0xF7;

}  // namespace

bool dropped_on_input(const uint8_t* message, std::size_t size) {
    if (size == 0) return true;
    switch (message[0]) {
    case time_code:
    case timing_clock:
    case timing_tick:
    case active_sensing: return true;
    default: return false;
    }
}

void PortWatch::start(std::function<bool()> check) {
    thread_ = std::thread([this, check = std::move(check)] {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stopping_) {
            woken_ = false;
            lock.unlock();
            const bool go_on = check();
            lock.lock();
            if (!go_on) return;
            wake_.wait_for(lock, interval, [this] { return stopping_ || woken_; });
        }
    });
}

void PortWatch::wake() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        woken_ = true;
    }
    wake_.notify_one();
}

void PortWatch::stop() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void SequencerBackend::start() {
    std::lock_guard<std::mutex> guard(mutex_);
    started_ = true;
    if (!early_.empty()) deliver(early_.data(), early_.size());
    early_.clear();
}

void SequencerBackend::take_input(const uint8_t* message, std::size_t size) {
    if (dropped_on_input(message, size)) return;
    std::lock_guard<std::mutex> guard(mutex_);
    if (started_) deliver(message, size);
    else early_.insert(early_.end(), message, message + size);
}

void SequencerBackend::report(const std::string& text, Problem weight) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (opening_ && weight == Problem::fails_the_open) {
            if (open_error_.empty()) open_error_ = text;
            return;
        }
    }
    tell_once(text);
}

bool SequencerBackend::opened(std::string& error) {
    std::lock_guard<std::mutex> guard(mutex_);
    opening_ = false;
    if (!open_error_.empty()) {
        error = setting_ + ": " + open_error_;
        return false;
    }
    return true;
}

void SequencerBackend::tell_once(const std::string& text) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (told_) return;
    told_ = true;
    std::fprintf(stderr, "%s: %s\n", setting_.c_str(), text.c_str());
}

void SequencerBackend::pass_on(const std::vector<uint8_t>& message) {
    if (message.front() == exclusive && message.back() != end_of_exclusive) {
        ended_ = message;
        ended_.push_back(end_of_exclusive);
        send_message(ended_);
        return;
    }
    send_message(message);
}

}  // namespace platform
