#include "platform/video/ega_vga.h"

namespace platform {

namespace {

uint8_t rotate_right(uint8_t v, unsigned n) {
    n &= 7;
    return static_cast<uint8_t>((v >> n) | (v << ((8 - n) & 7)));
}

}  // namespace

uint8_t GraphicsController::read_data() const { return index < vga::gc_register_count ? regs[index] : 0xFF; }

void GraphicsController::write_data(uint8_t value) {
    if (index < vga::gc_register_count) regs[index] = value;
}

uint8_t GraphicsController::plane_byte(unsigned plane, uint8_t value, uint8_t latch) const {
    const uint8_t rotate = regs[vga::gc_data_rotate];
    const uint8_t bit = static_cast<uint8_t>(1u << plane);
    uint8_t v = rotate_right(value, rotate & vga::rotate_count_mask);
    if (regs[vga::gc_enable_set_reset] & bit) v = (regs[vga::gc_set_reset] & bit) ? 0xFF : 0x00;
    switch (rotate & vga::rotate_function_mask) {
    case vga::function_and: v &= latch; break;
    case vga::function_or: v |= latch; break;
    case vga::function_xor: v ^= latch; break;
    default: break;
    }
    const uint8_t mask = regs[vga::gc_bit_mask];
    return static_cast<uint8_t>((v & mask) | (latch & ~mask));
}

}  // namespace platform
