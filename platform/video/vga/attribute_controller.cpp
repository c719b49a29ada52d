#include "platform/video/ega_vga.h"

namespace platform {

void AttributeController::write(uint8_t value) {
    if (latch == AttributeLatch::index) {
        index = value & (vga::ac_index_mask | vga::ac_palette_source);
    } else {
        const uint8_t reg = index & vga::ac_index_mask;
        if (reg < vga::ac_register_count) regs[reg] = value;
    }
    latch = next_attribute_latch(latch, AttributeEvent::port_write);
}

uint8_t AttributeController::read_data() const {
    const uint8_t reg = index & vga::ac_index_mask;
    return reg < vga::ac_register_count ? regs[reg] : 0xFF;
}

}  // namespace platform
