#include "midi/exclusive.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "library/library_state.h"
#include "midi/midi_state.h"
#include "midi/mpu_driver.h"
#include "shell/shell.h"
#include "timbre/timbre.h"
#include "timbre/timbre_data.h"

namespace midi {

namespace {

constexpr uint16_t mpu_port = 0x330;
constexpr uint8_t uart_mode = 0x3F;
constexpr uint8_t end_of_exclusive = 0xF7;
constexpr std::size_t timbre_bytes = 50;
// A module that has not sent a byte for this long is taken as silent.
constexpr auto answer_timeout = std::chrono::seconds(1);

void put_all(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) mpu_put_byte(b);
}

uint8_t part_address(int part) { return static_cast<uint8_t>(0x10 + (part - 1)); }

std::vector<uint8_t> finish(std::vector<uint8_t> message, std::size_t checksum_from) {
    uint16_t sum = 0;
    for (std::size_t i = checksum_from; i < message.size(); ++i) sum = static_cast<uint16_t>(sum + message[i]);
    message.push_back(exclusive_checksum(sum));
    message.push_back(end_of_exclusive);
    return message;
}

void close_link() {
    if (auto_send == '0') {
        mpu_reset();
        mpu_uninstall();
    }
}

// The next received byte, or nothing when none came within the time limit.
std::optional<uint8_t> wait_byte() {
    auto deadline = std::chrono::steady_clock::now() + answer_timeout;
    for (;;) {
        const int b = mpu_get_byte();
        if (b >= 0) return static_cast<uint8_t>(b);
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::yield();
    }
}

}  // namespace

uint8_t exclusive_checksum(uint16_t sum) { return static_cast<uint8_t>((-sum) & 0x7F); }

std::vector<uint8_t> timbre_request(int part) {
    std::vector<uint8_t> m(request_template.begin(), request_template.end());
    m[6] = part_address(part);
    return finish(m, 5);
}

std::vector<uint8_t> timbre_data_set(int part, const uint8_t* timbre) {
    std::vector<uint8_t> m(data_set_template.begin(), data_set_template.end());
    m[6] = part_address(part);
    m.insert(m.end(), timbre, timbre + timbre_bytes);
    return finish(m, 5);
}

std::vector<uint8_t> parameter_data_set(int part, int offset, uint8_t value) {
    std::vector<uint8_t> m(data_set_template.begin(), data_set_template.end());
    m[6] = part_address(part);
    m[7] = static_cast<uint8_t>(m[7] + offset);
    m.push_back(value);
    return finish(m, 5);
}

void start_midi_link() {
    mpu_reset();
    mpu_uninstall();
    const int line = mpu_probe_irq(mpu_port);
    // No line found: stop here instead of taking over the timer's vector.
    if (line == 0 || mpu_install(mpu_port, line) == 0) {
        shell::message_box(10);
        shell::fatal_exit();
    }
    mpu_send_command(uart_mode);
}

bool read_timbre_from_part(int part) {
    start_midi_link();
    mpu_clear_buffer();
    put_all(timbre_request(part));
    mpu_set_receive_hook(mpu_store_byte);
    mpu_clear_buffer();

    const timbre::TimbreData before = timbre::current_timbre;
    bool answered = true;
    std::optional<uint8_t> b;
    do {
        b = wait_byte();
    } while (b && *b != 0xF0);
    for (int i = 0; i < 7 && b; ++i) b = wait_byte();
    for (std::size_t n = 0; n < timbre_bytes && b;) {
        b = wait_byte();
        if (b && *b < 0x80) timbre::current_timbre[n++] = *b;
    }
    if (!b) {
        // A silent module leaves no half-written timbre behind.
        timbre::current_timbre = before;
        answered = false;
    } else {
        library::timbre_name[0] = '\0';
    }
    mpu_set_receive_hook(mpu_discard_byte);
    close_link();
    return answered;
}

void send_timbre_to_part(int part) {
    start_midi_link();
    mpu_clear_buffer();
    put_all(timbre_data_set(part, timbre::current_timbre.bytes.data()));
    close_link();
}

int send_parameter(int part, int offset) {
    mpu_clear_buffer();
    int result = 0;
    for (uint8_t b : parameter_data_set(part, offset, timbre::current_timbre[static_cast<std::size_t>(offset)]))
        result = mpu_put_byte(b);
    return result;
}

int ask_part_number(const char* prompt) {
    using shell::screen_x;
    using shell::screen_y;
    shell::popup_open(screen_x(300), screen_y(50), screen_x(500), screen_y(90), 62);
    if (shell::colour_mode()) platform::setcolor(1);
    platform::outtextxy(screen_x(310), screen_y(55), prompt);
    platform::outtextxy(screen_x(320), screen_y(70), ">");
    if (shell::colour_mode()) platform::setcolor(3);
    char text[2];
    shell::line_input(330, 70, text, 1);
    shell::popup_close(screen_x(300), screen_y(50));
    const int part = std::atoi(text);
    if (part < 1 || part > 6) {
        shell::message_box(9);
        return 0;
    }
    return part;
}

void read_timbre_command() {
    const int part = ask_part_number("Read timbre from part:");
    if (part == 0) return;
    midi_part = part;
    if (!read_timbre_from_part(midi_part)) {
        shell::message_box(16);
        return;
    }
    timbre::draw_timbre_values();
    timbre::draw_envelope_graph();
}

void send_timbre_command() {
    const int part = ask_part_number("Send timbre to part:");
    if (part == 0) return;
    midi_part = part;
    send_timbre_to_part(midi_part);
}

void release_midi() {
    mpu_reset();
    mpu_clear_buffer();
    mpu_uninstall();
}

}  // namespace midi
