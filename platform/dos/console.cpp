#include "platform/dos/console.h"

#include <chrono>
#include <thread>

#include "platform/bus/cpu.h"
#include "platform/dos/host_link.h"
#include "platform/input/keyboard.h"
#include "platform/machine/machine.h"
#include "platform/machine/machine_clock.h"
#include "platform/bus/pit_timer.h"

namespace platform::console {

namespace {

constexpr uint8_t ctrl_break_vector = 0x23;
constexpr uint8_t ctrl_c = 0x03;
// One pass of a program's polling loop on the headless PC.
constexpr uint64_t poll_us = 1000;
// The headless PC's user answers a picture only after looking at it: a
// script key reaches a polling program once it has polled this long
// without an answer (longer than one timer tick).
constexpr uint64_t reaction_us = 60000;

WaitHook wait_hook = nullptr;
// The scan code of an extended key that a read still owes its caller.
std::optional<uint8_t> second_code;
std::optional<uint64_t> polling_since_us;

bool headless() { return machine_settings().screen == ScreenKind::headless; }

void before_wait() {
    if (wait_hook) wait_hook();
}

std::optional<uint8_t> take_second_code() {
    const auto code = second_code;
    second_code.reset();
    return code;
}

uint8_t deliver(uint16_t key) {
    if (key_char(key) == 0) second_code = key_scan(key);
    return key_char(key);
}

void ctrl_break() {
    if (const auto handler = cpu::get_vector(ctrl_break_vector)) handler();
}

}  // namespace

void set_wait_hook(WaitHook hook) { wait_hook = hook; }

std::optional<uint8_t> direct_input() {
    if (const auto code = take_second_code()) return code;
    before_wait();
    clock_spend_us(poll_us);
    cpu::take_pending_interrupts();
    if (headless()) {
        const uint64_t now = clock_now_us();
        if (!polling_since_us) polling_since_us = now;
        if (now - *polling_since_us < reaction_us) return std::nullopt;
    }
    const auto key = take_key();
    if (!key) {
        if (!headless()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return std::nullopt;
    }
    polling_since_us.reset();
    return deliver(*key);
}

uint8_t read_char() {
    if (const auto code = take_second_code()) return *code;
    before_wait();
    return deliver(read_key());
}

uint8_t flush_and_read() {
    second_code.reset();
    keyboard().flush();
    host_flush_keyboard();
    before_wait();
    polling_since_us.reset();
    const auto key = keyboard().read(QuitWake::yes);
    if (!key || key_char(*key) == ctrl_c) {
        ctrl_break();
        return ctrl_c;
    }
    return deliver(*key);
}

void flush_keyboard() { keyboard().flush(); }

}  // namespace platform::console
