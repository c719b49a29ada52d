// Channel 0 of the 8253/8254 programmable interval timer: the PC's clock tick
// on interrupt line 0 (vector 0x08), about 18.2 times a second by default.
#pragma once

#include <cstdint>

#include "platform/bus/io_bus.h"

namespace platform {

namespace port::pit {
constexpr uint16_t channel0 = 0x40;
constexpr uint16_t command = 0x43;
}  // namespace port::pit

namespace pit {
constexpr uint32_t input_hz = 1193182;
constexpr uint32_t full_count = 0x10000;  // a count of 0 means 65536
constexpr uint8_t select_mask = 0xC0, select_channel0 = 0x00;
constexpr uint8_t access_mask = 0x30, access_latch = 0x00, access_low = 0x10, access_high = 0x20,
                  access_low_high = 0x30;
constexpr uint8_t mode_mask = 0x0E;
constexpr int irq_line = 0;
}  // namespace pit

// Which byte of the count a write to the channel's port sets, following the
// access mode of the last command: one byte only, or low then high.
enum class CountByte { low, high };
struct CountWrite {
    CountByte sets;     // this write's byte
    CountByte next;     // the byte the next write sets
    bool count_loaded;  // the count is complete: counting starts again
};
constexpr CountWrite count_write(uint8_t access, CountByte expected) {
    switch (access) {
    case pit::access_low: return {CountByte::low, CountByte::low, true};
    case pit::access_high: return {CountByte::high, CountByte::high, true};
    default:
        return expected == CountByte::low ? CountWrite{CountByte::low, CountByte::high, false}
                                          : CountWrite{CountByte::high, CountByte::low, true};
    }
}

class PitTimer {
public:
    void write(uint16_t port, uint8_t value);
    uint8_t read(uint16_t port);

    uint32_t count() const { return count_ == 0 ? pit::full_count : count_; }
    uint8_t mode() const { return mode_; }
    // Ticks that fell due up to now_us since the last call (or the last count load).
    uint64_t take_ticks(uint64_t now_us);

private:
    uint16_t count_ = 0;
    uint8_t mode_ = 3;
    uint8_t access_ = pit::access_low_high;
    CountByte expected_ = CountByte::low;
    uint16_t pending_ = 0;      // the count as written so far
    uint64_t epoch_us_ = 0;     // when the current count was loaded
    uint64_t ticks_taken_ = 0;  // since epoch
    bool started_ = false;
};

PitTimer& pit_timer();
// Puts the timer on the bus while the registration lives.
[[nodiscard]] PortRegistration install_pit();
// Raises interrupt line 0 once for the ticks that fell due (a burst of missed
// ticks merges into one, as it would on the PC). The CPU takes the request
// after the current port instruction, or when the program next lets it.
void run_timer();
// The program spends this long (a port read, one pass of a polling loop): the
// machine clock moves on, and the ticks that fell due meanwhile raise line 0.
void clock_spend_us(uint64_t us);

}  // namespace platform
