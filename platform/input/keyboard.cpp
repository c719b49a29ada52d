#include "platform/input/keyboard.h"

#include <cstdint>
#include <string_view>

#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/machine/termination.h"

namespace platform {

namespace {

BiosKeyboard the_keyboard;
// Set before main, so before any signal can come.
const bool woken_by_signals = (set_key_wait_waker([] { the_keyboard.wake(); }), true);

}  // namespace

BiosKeyboard& keyboard() { return the_keyboard; }

void BiosKeyboard::set_feeder(Feeder feeder) {
    std::lock_guard<std::mutex> guard(mutex_);
    feeder_ = std::move(feeder);
}

bool BiosKeyboard::push(uint16_t key) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (buffer_.size() >= capacity) return false;
        buffer_.push_back(key);
    }
    ready_.notify_all();
    notify();
    return true;
}

void BiosKeyboard::push_quit_request() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        quit_request_ = true;
    }
    ready_.notify_all();
    notify();
}

void BiosKeyboard::wake() {
    // Taken and left, so that a reader between its look and its wait gets the notice.
    { std::lock_guard<std::mutex> guard(mutex_); }
    ready_.notify_all();
    notify();
}

std::function<void()> BiosKeyboard::set_break_handler(std::function<void()> handler) {
    std::lock_guard<std::mutex> guard(mutex_);
    std::swap(break_handler_, handler);
    return handler;
}

void BiosKeyboard::press_break() {
    std::function<void()> handler;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        handler = break_handler_;
    }
    if (handler) handler();
    notify();
}

int BiosKeyboard::notice_fd() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (notice_fd_.load() < 0) notice_fd_.store(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    return notice_fd_.load();
}

void BiosKeyboard::clear_notice() {
    const int fd = notice_fd_.load();
    uint64_t count = 0;
    if (fd >= 0) (void)!::read(fd, &count, sizeof count);  // empty already: nothing to clear
}

void BiosKeyboard::notify() {
    const int fd = notice_fd_.load();
    const uint64_t one = 1;
    if (fd >= 0) (void)!::write(fd, &one, sizeof one);  // full only after 2^64 - 2 notices unread
}

std::optional<uint16_t> BiosKeyboard::read(QuitWake wake) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // A key wait is where a termination signal ends the program.
        if (ending_due()) {
            lock.unlock();
            end_if_signalled();
            lock.lock();
            continue;
        }
        if (wake == QuitWake::yes && quit_request_) {
            quit_request_ = false;
            return std::nullopt;
        }
        if (!buffer_.empty()) {
            const uint16_t key = buffer_.front();
            buffer_.pop_front();
            return key;
        }
        if (feeder_) {
            Feeder feeder = feeder_;
            lock.unlock();
            feeder(true);
            lock.lock();
            continue;
        }
        ready_.wait(lock);
    }
}

std::optional<uint16_t> BiosKeyboard::take() {
    end_if_signalled();
    std::unique_lock<std::mutex> lock(mutex_);
    if (buffer_.empty() && feeder_) {
        Feeder feeder = feeder_;
        lock.unlock();
        feeder(false);
        lock.lock();
    }
    if (buffer_.empty()) return std::nullopt;
    const uint16_t key = buffer_.front();
    buffer_.pop_front();
    return key;
}

void BiosKeyboard::flush() {
    std::lock_guard<std::mutex> guard(mutex_);
    buffer_.clear();
}

bool BiosKeyboard::quit_pending() {
    std::lock_guard<std::mutex> guard(mutex_);
    return quit_request_;
}

uint16_t read_key() { return *the_keyboard.read(); }

std::optional<uint16_t> read_key_or_quit() { return the_keyboard.read(QuitWake::yes); }

std::optional<uint16_t> take_key() { return the_keyboard.take(); }

}  // namespace platform
