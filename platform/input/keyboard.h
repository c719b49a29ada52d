// The PC keyboard as the BIOS and DOS present it: a type-ahead buffer of
// (scan code, character) pairs, filled by the front-end.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/input/key_layout.h"

namespace platform {

// Whether a wait for a key also ends when the user asks the window to close.
enum class QuitWake { no, yes };

class BiosKeyboard {
public:
    // The BIOS buffer holds 15 keys; further keys typed while it is full are lost.
    static constexpr std::size_t capacity = 15;

    // Supplies keys on demand (the headless key script): called, without the
    // lock, when the program waits for or takes a key and the buffer is empty.
    // wait tells whether the program is blocked on the key.
    using Feeder = std::function<void(bool wait)>;
    void set_feeder(Feeder feeder);

    // Front-end side. False when the buffer was full.
    bool push(uint16_t key);
    void push_quit_request();
    // Wakes a program waiting for a key, so that it looks whether a signal
    // came that ends it (termination.h).
    void wake();
    // Ctrl-Break: not a key in the buffer but a signal to whoever handles it.
    // Returns the handler it replaces.
    std::function<void()> set_break_handler(std::function<void()> handler);
    void press_break();

    // For a wait on the keyboard and on descriptors of its own (poll): a
    // descriptor that turns readable when a key, a quit request, a break or a
    // wake comes. Made on the first call. Clear it before looking at the
    // keyboard, so that whatever comes after the look ends the wait.
    int notice_fd();
    void clear_notice();

    // Program side.
    // Waits for a key; with QuitWake::yes a pending quit request ends the wait
    // and is returned as nothing (the request is then consumed).
    std::optional<uint16_t> read(QuitWake wake = QuitWake::no);
    std::optional<uint16_t> take();  // without waiting
    void flush();                    // empties the type-ahead buffer
    bool quit_pending();

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<uint16_t> buffer_;
    bool quit_request_ = false;
    Feeder feeder_;
    std::function<void()> break_handler_;
    std::atomic<int> notice_fd_{-1};
    void notify();
};

BiosKeyboard& keyboard();

// The BIOS keyboard read: waits, returns scan code * 256 + character.
uint16_t read_key();
// The same, but also ends when the window was asked to close: then returns
// nothing. Only the main loop reads this way.
std::optional<uint16_t> read_key_or_quit();
// The next key if one is waiting, without waiting.
std::optional<uint16_t> take_key();

}  // namespace platform
