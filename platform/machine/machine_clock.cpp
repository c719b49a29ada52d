#include "platform/machine/machine_clock.h"

#include <chrono>

#include "platform/machine/machine.h"

namespace platform {

namespace {

uint64_t waited_ms = 0;
uint64_t spent_us = 0;

bool real_time() { return machine_settings().screen == ScreenKind::window; }

uint64_t real_now_us() {
    static const auto start = std::chrono::steady_clock::now();
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace

uint64_t machine_time_ms() { return waited_ms; }
void machine_time_pass_ms(uint64_t ms) { waited_ms += ms; }

uint64_t clock_now_us() {
    if (real_time()) return real_now_us();
    return machine_time_ms() * 1000 + spent_us;
}

void machine_time_spend_us(uint64_t us) {
    if (!real_time()) spent_us += us;
}

}  // namespace platform
