#include "midi/timbre_transfer.h"

#include <optional>
#include <thread>
#include <vector>

#include "midi/exclusive.h"
#include "midi/midi_state.h"
#include "midi/mpu_driver.h"

namespace midi {

namespace {

constexpr uint16_t mpu_port = 0x330;
constexpr uint8_t uart_mode = 0x3F;
constexpr std::size_t timbre_bytes = 50;

void put_all(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) mpu_put_byte(b);
}

// The next received byte, or nothing when none came within the time limit.
std::optional<uint8_t> wait_byte(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const int b = mpu_get_byte();
        if (b >= 0) return static_cast<uint8_t>(b);
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::yield();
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
    if (auto_send == '0') {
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
    timbre::TimbreData answer = block;
    std::optional<uint8_t> b;
    do {
        b = wait_byte(timeout);
    } while (b && *b != 0xF0);
    for (int i = 0; i < 7 && b; ++i) b = wait_byte(timeout);
    for (std::size_t n = 0; n < timbre_bytes && b;) {
        b = wait_byte(timeout);
        if (b && *b < 0x80) answer[n++] = *b;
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

}  // namespace midi
