#include "platform/bus/pit_timer.h"

#include "platform/bus/cpu.h"
#include "platform/bus/io_bus.h"
#include "platform/machine/machine_clock.h"
#include "platform/bus/pic8259.h"

namespace platform {

namespace {

constexpr uint64_t us_per_s = 1000000;

}  // namespace

PitTimer& pit_timer() {
    static PitTimer timer;
    return timer;
}

void PitTimer::write(uint16_t port, uint8_t value) {
    if (port == port::pit::command) {
        if ((value & pit::select_mask) != pit::select_channel0) return;  // only channel 0 is wired here
        const uint8_t access = value & pit::access_mask;
        if (access == pit::access_latch) return;
        access_ = access;
        mode_ = static_cast<uint8_t>((value & pit::mode_mask) >> 1);
        expected_ = access == pit::access_high ? CountByte::high : CountByte::low;
        pending_ = 0;
        return;
    }
    if (port != port::pit::channel0) return;
    const CountWrite step = count_write(access_, expected_);
    pending_ = step.sets == CountByte::low ? static_cast<uint16_t>((pending_ & 0xFF00) | value)
                                           : static_cast<uint16_t>((pending_ & 0x00FF) | (value << 8));
    expected_ = step.next;
    if (step.count_loaded) {
        count_ = pending_;
        epoch_us_ = clock_now_us();
        ticks_taken_ = 0;
        started_ = true;
    }
}

uint8_t PitTimer::read(uint16_t) { return 0xFF; }

uint64_t PitTimer::take_ticks(uint64_t now_us) {
    if (!started_) {
        epoch_us_ = now_us;
        started_ = true;
    }
    if (now_us < epoch_us_) return 0;
    const uint64_t due = (now_us - epoch_us_) * pit::input_hz / (us_per_s * count());
    const uint64_t fresh = due - ticks_taken_;
    ticks_taken_ = due;
    return fresh;
}

PortRegistration install_pit() {
    return PortRegistration(PortHandler{port::pit::channel0, 4, [](uint16_t port) { return pit_timer().read(port); },
                                        [](uint16_t port, uint8_t value) { pit_timer().write(port, value); }});
}

void run_timer() {
    if (pit_timer().take_ticks(clock_now_us()) == 0) return;
    // An edge on the line: the controller latches the request until the CPU takes it.
    master_pic().lower_line(pit::irq_line);
    master_pic().raise_line(pit::irq_line);
}

void clock_spend_us(uint64_t us) {
    machine_time_spend_us(us);
    run_timer();
}

}  // namespace platform
