#include "midi/midi_link.h"

#include <cstddef>
#include <cstdint>

#include "midi/exclusive.h"
#include "midi/mpu_driver.h"
#include "midi/timbre_transfer.h"
#include "shell/shell.h"
#include "timbre/timbre_data.h"

namespace midi {

void start_midi_link() {
    if (!open_midi_link()) {
        shell::message_box(shell::message::midi_interface_error);
        shell::fatal_exit();
    }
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

}  // namespace midi
