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

namespace platform {

// A key as the BIOS stores it: scan code in the high byte, character in the low.
constexpr uint16_t make_key(uint8_t scan, uint8_t character) { return static_cast<uint16_t>((scan << 8) | character); }
constexpr uint8_t key_scan(uint16_t key) { return static_cast<uint8_t>(key >> 8); }
constexpr uint8_t key_char(uint16_t key) { return static_cast<uint8_t>(key & 0xFF); }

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

// Scan codes of the PC keyboard (set 1) that the programs look at.
namespace scan {
constexpr uint8_t esc = 0x01, backspace = 0x0E, tab = 0x0F, enter = 0x1C, space = 0x39;
constexpr uint8_t f1 = 0x3B, f10 = 0x44;
constexpr uint8_t home = 0x47, up = 0x48, pgup = 0x49, keypad_minus = 0x4A, left = 0x4B;
constexpr uint8_t right = 0x4D, keypad_plus = 0x4E, end = 0x4F, down = 0x50, pgdn = 0x51;
constexpr uint8_t ins = 0x52, del = 0x53;
}  // namespace scan

// The key a US keyboard gives for a typed character (with Shift where needed).
std::optional<uint16_t> key_for_char(char c);
// Alt with a letter a..z: character 0, the letter's scan code.
uint16_t alt_letter_key(char letter);

}  // namespace platform
