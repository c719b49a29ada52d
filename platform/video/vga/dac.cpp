#include "platform/video/ega_vga.h"

namespace platform {

void Dac::start_read(uint8_t entry) {
    read_index = entry;
    read_component = 0;
    last_was_read = true;
}

void Dac::start_write(uint8_t entry) {
    write_index = entry;
    write_component = 0;
    last_was_read = false;
}

uint8_t Dac::read_data() {
    const uint8_t v = entries[read_index][read_component];
    if (++read_component == 3) {
        read_component = 0;
        ++read_index;
    }
    return v;
}

void Dac::write_data(uint8_t value) {
    entries[write_index][write_component] = value & 0x3F;
    if (++write_component == 3) {
        write_component = 0;
        ++write_index;
    }
}

}  // namespace platform
