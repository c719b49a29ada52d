// Time as the PC's devices see it, in microseconds. On the headless PC no real
// time passes: the clock moves only when the program spends time (its delays,
// its polls of a port or of the keyboard), so a run is the same every time.
// In the window it is real time.
#pragma once

#include <cstdint>

namespace platform {

// Milliseconds of machine time: the waits made so far.
uint64_t machine_time_ms();
// A wait of the program (delay_ms) moves machine time on.
void machine_time_pass_ms(uint64_t ms);

uint64_t clock_now_us();
// The program spends this long (a port read, one pass of a polling loop): on
// the headless PC machine time moves on. The timer's clock_spend_us
// (platform/bus/pit_timer.h) adds the ticks that fall due meanwhile.
void machine_time_spend_us(uint64_t us);

}  // namespace platform
