#include "platform/input/keyboard.h"

#include <array>
#include <cctype>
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

struct CharKey {
    char plain;
    char shifted;
    uint8_t scan;
};

// The US layout: the character each key gives, without and with Shift.
constexpr std::array<CharKey, 47> us_layout = {{
    {'1', '!', 0x02},  {'2', '@', 0x03}, {'3', '#', 0x04}, {'4', '$', 0x05}, {'5', '%', 0x06},  {'6', '^', 0x07},
    {'7', '&', 0x08},  {'8', '*', 0x09}, {'9', '(', 0x0A}, {'0', ')', 0x0B}, {'-', '_', 0x0C},  {'=', '+', 0x0D},
    {'q', 'Q', 0x10},  {'w', 'W', 0x11}, {'e', 'E', 0x12}, {'r', 'R', 0x13}, {'t', 'T', 0x14},  {'y', 'Y', 0x15},
    {'u', 'U', 0x16},  {'i', 'I', 0x17}, {'o', 'O', 0x18}, {'p', 'P', 0x19}, {'[', '{', 0x1A},  {']', '}', 0x1B},
    {'a', 'A', 0x1E},  {'s', 'S', 0x1F}, {'d', 'D', 0x20}, {'f', 'F', 0x21}, {'g', 'G', 0x22},  {'h', 'H', 0x23},
    {'j', 'J', 0x24},  {'k', 'K', 0x25}, {'l', 'L', 0x26}, {';', ':', 0x27}, {'\'', '"', 0x28}, {'`', '~', 0x29},
    {'\\', '|', 0x2B}, {'z', 'Z', 0x2C}, {'x', 'X', 0x2D}, {'c', 'C', 0x2E}, {'v', 'V', 0x2F},  {'b', 'B', 0x30},
    {'n', 'N', 0x31},  {'m', 'M', 0x32}, {',', '<', 0x33}, {'.', '>', 0x34}, {'/', '?', 0x35},
}};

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

std::optional<uint16_t> key_for_char(char c) {
    switch (c) {
    case ' ': return make_key(scan::space, ' ');
    case '\r': return make_key(scan::enter, 13);
    case '\t': return make_key(scan::tab, 9);
    case '\b': return make_key(scan::backspace, 8);
    case 27: return make_key(scan::esc, 27);
    default: break;
    }
    for (const CharKey& k : us_layout) {
        if (k.plain == c || k.shifted == c) return make_key(k.scan, static_cast<uint8_t>(c));
    }
    return std::nullopt;
}

uint16_t alt_letter_key(char letter) {
    const auto key = key_for_char(static_cast<char>(std::tolower(static_cast<unsigned char>(letter))));
    return make_key(key ? key_scan(*key) : 0, 0);
}

}  // namespace platform
