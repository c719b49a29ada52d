#include "midi/midi_link.h"

#include <cstddef>
#include <cstdint>

#include "midi/exclusive.h"
#include "midi/mpu_driver.h"
#include "midi/timbre_transfer.h"
#include "timbre/timbre_data.h"

namespace midi {

bool send_timbre_to_part(int part) {
    if (!open_midi_link()) return false;
    send_part_timbre(part, timbre::current_timbre);
    close_midi_link();
    return true;
}

int send_parameter(int part, int offset) {
    mpu_clear_buffer();
    int result = 0;
    for (uint8_t b : parameter_data_set(part, offset, timbre::current_timbre[static_cast<std::size_t>(offset)]))
        result = mpu_put_byte(b);
    return result;
}

}  // namespace midi
