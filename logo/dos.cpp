#include "logo/dos.h"

#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/bus/cpu.h"
#include "platform/video/ega_vga.h"
#include "platform/frontend/host_link.h"
#include "platform/input/keyboard.h"
#include "platform/machine/machine.h"
#include "platform/bus/pit_timer.h"
#include "platform/machine/machine_clock.h"

namespace logo::dos {

namespace {

constexpr uint8_t ctrl_break_vector = 0x23;
constexpr uint8_t ctrl_c = 0x03;
// One pass of a program's polling loop on the headless PC.
constexpr uint64_t poll_us = 1000;
// The headless PC's user answers a picture only after looking at it: a
// script key reaches a polling program once it has polled this long
// without an answer (longer than one timer tick).
constexpr uint64_t reaction_us = 60000;

std::optional<uint8_t> second_code;
std::optional<uint64_t> polling_since_us;

bool headless() { return platform::machine_settings().screen == platform::ScreenKind::headless; }

uint8_t deliver(uint16_t key) {
    if (platform::key_char(key) == 0) second_code = platform::key_scan(key);
    return platform::key_char(key);
}

void ctrl_break() {
    if (const auto handler = platform::cpu::get_vector(ctrl_break_vector)) handler();
}

}  // namespace

void start() {
    // A break (or the window being closed) ends a waiting console read.
    platform::keyboard().set_break_handler([] { platform::keyboard().push_quit_request(); });
}

void write_error(std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(2, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

std::optional<uint8_t> direct_input() {
    if (second_code) {
        const uint8_t code = *second_code;
        second_code.reset();
        return code;
    }
    platform::present_video();
    platform::clock_spend_us(poll_us);
    platform::cpu::take_pending_interrupts();
    if (headless()) {
        const uint64_t now = platform::clock_now_us();
        if (!polling_since_us) polling_since_us = now;
        if (now - *polling_since_us < reaction_us) return std::nullopt;
    }
    const auto key = platform::take_key();
    if (!key) {
        if (!headless()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return std::nullopt;
    }
    polling_since_us.reset();
    return deliver(*key);
}

uint8_t flush_and_read() {
    second_code.reset();
    platform::keyboard().flush();
    platform::host_flush_keyboard();
    platform::present_video();
    polling_since_us.reset();
    const auto key = platform::keyboard().read(platform::QuitWake::yes);
    if (!key || platform::key_char(*key) == ctrl_c) {
        ctrl_break();
        return ctrl_c;
    }
    return deliver(*key);
}

uint8_t read_char() {
    if (second_code) {
        const uint8_t code = *second_code;
        second_code.reset();
        return code;
    }
    platform::present_video();
    return deliver(platform::read_key());
}

}  // namespace logo::dos
