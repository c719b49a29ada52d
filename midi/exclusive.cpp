#include "midi/exclusive.h"

#include <cstdlib>

#include "library/library_state.h"
#include "midi/midi_state.h"
#include "midi/mpu_driver.h"
#include "midi/timbre_transfer.h"
#include "shell/shell.h"
#include "timbre/timbre.h"
#include "timbre/timbre_data.h"

namespace midi {

namespace {

constexpr uint8_t end_of_exclusive = 0xF7;
constexpr std::size_t timbre_bytes = 50;

uint8_t part_address(int part) { return static_cast<uint8_t>(0x10 + (part - 1)); }

std::vector<uint8_t> finish(std::vector<uint8_t> message, std::size_t checksum_from) {
    uint16_t sum = 0;
    for (std::size_t i = checksum_from; i < message.size(); ++i) sum = static_cast<uint16_t>(sum + message[i]);
    message.push_back(exclusive_checksum(sum));
    message.push_back(end_of_exclusive);
    return message;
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
    if (!open_midi_link()) {
        shell::message_box(shell::message::midi_interface_error);
        shell::fatal_exit();
    }
}

bool read_timbre_from_part(int part) {
    start_midi_link();
    const bool answered = read_part_timbre(part, timbre::current_timbre);
    if (answered) library::timbre_name[0] = '\0';
    close_midi_link();
    return answered;
}

void send_timbre_to_part(int part) {
    start_midi_link();
    send_part_timbre(part, timbre::current_timbre);
    close_midi_link();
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
    char text[2];
    shell::prompt_line(prompt, 500, text, 1);
    shell::popup_close(screen_x(300), screen_y(50));
    const int part = std::atoi(text);
    if (part < 1 || part > 6) {
        shell::message_box(shell::message::part_out_of_range);
        return 0;
    }
    return part;
}

void read_timbre_command() {
    const int part = ask_part_number("Read timbre from part:");
    if (part == 0) return;
    midi_part = part;
    if (!read_timbre_from_part(midi_part)) {
        shell::message_box(shell::message::no_module_answer);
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
