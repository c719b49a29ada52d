#include "midi/timbre_transfer.h"

#include <optional>
#include <vector>

#include "midi/exclusive.h"
#include "midi/midi_state.h"
#include "midi/mpu_driver.h"
#include "platform/bus/cpu.h"

namespace midi {

namespace {

constexpr uint16_t mpu_port = 0x330;
constexpr uint8_t uart_mode = 0x3F;
constexpr std::size_t timbre_bytes = 50;
constexpr uint8_t exclusive_start = 0xF0;
constexpr uint8_t first_real_time = 0xF8;  // F8..FF: clock, active sensing and the like
constexpr uint8_t first_status = 0x80;
constexpr int header_bytes = 7;  // manufacturer, device, model, command, address

using Clock = std::chrono::steady_clock;

void put_all(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) mpu_put_byte(b);
}

// The next received byte that is not a real-time one, or nothing once the
// deadline has passed. Real-time bytes may come anywhere, inside an exclusive
// message too, and belong to no message: they are dropped here, unseen by the
// parse, and an endless stream of them cannot keep the read going. Between a
// look that finds the buffer empty and the next, the CPU halts until an
// interrupt (only the handler fills the buffer) or the deadline.
std::optional<uint8_t> next_byte(Clock::time_point deadline) {
    for (;;) {
        if (Clock::now() >= deadline) return std::nullopt;
        const uint64_t taken = platform::cpu::interrupts_taken();
        const int b = mpu_get_byte();
        if (b < 0) platform::cpu::wait_for_interrupt(taken, deadline);
        else if (b < first_real_time) return static_cast<uint8_t>(b);
    }
}

}  // namespace

bool open_midi_link() {
    mpu_reset();
    mpu_uninstall();
    const int line = mpu_probe_irq(mpu_port);
    // No line found: stop here instead of taking over the timer's vector.
    if (line == 0 || mpu_install(mpu_port, line) == 0) return false;
    mpu_send_command(uart_mode);
    return true;
}

void close_midi_link() {
    if (auto_send == AutoSend::off) {
        mpu_reset();
        mpu_uninstall();
    }
}

bool read_part_timbre(int part, timbre::TimbreData& block, std::chrono::milliseconds timeout) {
    mpu_clear_buffer();
    put_all(timbre_request(part));
    mpu_set_receive_hook(mpu_store_byte);
    mpu_clear_buffer();

    // Collected aside, so that a silent module leaves no half-written timbre.
    // The time limit runs from the request; only a byte that takes the answer
    // on (its start, a header byte, a stored data byte) gives it the time
    // again, so whatever else flows in, the read ends.
    timbre::TimbreData answer = block;
    auto deadline = Clock::now() + timeout;
    std::optional<uint8_t> b;
    do {
        b = next_byte(deadline);
    } while (b && *b != exclusive_start);
    for (int i = 0; i < header_bytes && b; ++i) {
        deadline = Clock::now() + timeout;
        b = next_byte(deadline);
    }
    for (std::size_t n = 0; n < timbre_bytes && b;) {
        deadline = Clock::now() + timeout;
        do {
            b = next_byte(deadline);
        } while (b && *b >= first_status);  // a status byte here is dropped and does not renew the limit
        if (b) answer[n++] = *b;
    }
    mpu_set_receive_hook(mpu_discard_byte);
    if (!b) return false;
    block = answer;
    return true;
}

void send_part_timbre(int part, const timbre::TimbreData& block) {
    mpu_clear_buffer();
    put_all(timbre_data_set(part, block.bytes.data()));
}

void release_midi() {
    mpu_reset();
    mpu_clear_buffer();
    mpu_uninstall();
}

}  // namespace midi
