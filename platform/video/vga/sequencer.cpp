#include "platform/video/ega_vga.h"

namespace platform {

uint8_t Sequencer::read_data() const { return index < vga::seq_register_count ? regs[index] : 0xFF; }

void Sequencer::write_data(uint8_t value) {
    if (index < vga::seq_register_count) regs[index] = value;
}

}  // namespace platform
