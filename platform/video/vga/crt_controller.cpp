#include "platform/video/ega_vga.h"

namespace platform {

uint8_t CrtController::read_data() const { return index < vga::crtc_register_count ? regs[index] : 0xFF; }

void CrtController::write_data(uint8_t value) {
    if (index >= vga::crtc_register_count) return;
    const bool write_protected =
        (regs[vga::crtc_vertical_retrace_end] & vga::crtc_protect) && index <= vga::crtc_last_protected;
    if (!write_protected) regs[index] = value;
}

}  // namespace platform
