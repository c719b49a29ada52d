#include "platform/video/ega_vga.h"

#include <memory>

#include "platform/bus/pit_timer.h"
#include "platform/machine/machine_clock.h"

namespace platform {

namespace {

// The vertical timing of the 350-line modes at 70 Hz: a frame of 449 lines of
// 31.8 us, the retrace pulse 2 lines long, blanking around it.
constexpr uint64_t frame_us = 14286;
constexpr uint64_t retrace_us = 64;
constexpr uint64_t blank_us = 1500;
// What one read of the status port costs the program on the headless PC.
constexpr uint64_t status_read_us = 2;

uint32_t expand_six_bits(uint8_t v) {
    v &= 0x3F;
    return static_cast<uint32_t>((v << 2) | (v >> 4));
}

}  // namespace

EgaVga::EgaVga(VideoAdapter kind) : kind_(kind) {
    if (kind == VideoAdapter::hercules) misc_ = 0;
}

uint16_t EgaVga::crtc_index_port() const {
    return (misc_ & vga::misc_io_colour) ? port::vga::crtc_colour_index : port::vga::crtc_mono_index;
}

uint16_t EgaVga::input_status_port() const {
    return (misc_ & vga::misc_io_colour) ? port::vga::input_status_1_colour : port::vga::input_status_1_mono;
}

uint8_t EgaVga::read_input_status() {
    ac_.status_read();
    clock_spend_us(status_read_us);
    const uint64_t phase = clock_now_us() % frame_us;
    uint8_t status = 0;
    if (phase < retrace_us) status |= vga::status_vertical_retrace;
    if (phase < blank_us) status |= vga::status_display_disabled;
    return status;
}

uint8_t EgaVga::read(uint16_t port) {
    // A CRT controller or status port of the other colour/mono setting is not there.
    const uint16_t crtc = crtc_index_port();
    if (port == input_status_port()) return read_input_status();
    if (kind_ != VideoAdapter::vga) return 0xFF;  // the EGA's registers are write-only
    if (port == crtc) return crtc_.index;
    if (port == crtc + 1) return crtc_.read_data();
    switch (port) {
    case port::vga::attribute: return ac_.index;
    case port::vga::attribute_read: return ac_.read_data();
    case port::vga::input_status_0: return 0x00;
    case port::vga::sequencer_index: return seq_.index;
    case port::vga::sequencer_data: return seq_.read_data();
    case port::vga::dac_mask: return dac_.pel_mask;
    case port::vga::dac_read_index: return dac_.state();
    case port::vga::dac_write_index: return dac_.write_index;
    case port::vga::dac_data: return dac_.read_data();
    case port::vga::misc_output_read: return misc_;
    case port::vga::graphics_index: return gc_.index;
    case port::vga::graphics_data: return gc_.read_data();
    default: return 0xFF;
    }
}

void EgaVga::write(uint16_t port, uint8_t value) {
    ++changes_;
    const uint16_t crtc = crtc_index_port();
    if (port == crtc) {
        crtc_.index = value;
        return;
    }
    if (port == crtc + 1) {
        crtc_.write_data(value);
        return;
    }
    switch (port) {
    case port::vga::attribute: ac_.write(value); return;
    case port::vga::misc_output_write: misc_ = value; return;
    case port::vga::sequencer_index: seq_.index = value; return;
    case port::vga::sequencer_data: seq_.write_data(value); return;
    case port::vga::graphics_index: gc_.index = value; return;
    case port::vga::graphics_data: gc_.write_data(value); return;
    default: break;
    }
    if (!has_dac()) return;
    switch (port) {
    case port::vga::dac_mask: dac_.pel_mask = value; return;
    case port::vga::dac_read_index: dac_.start_read(value); return;
    case port::vga::dac_write_index: dac_.start_write(value); return;
    case port::vga::dac_data: dac_.write_data(value); return;
    default: return;
    }
}

std::vector<PortHandler> EgaVga::port_table() {
    auto reader = [this](uint16_t port) { return read(port); };
    auto writer = [this](uint16_t port, uint8_t value) { write(port, value); };
    // 0x3B4..0x3BA and 0x3C0..0x3CF and 0x3D4..0x3DA; which of them answer
    // follows the miscellaneous output register.
    return {
        PortHandler{port::vga::crtc_mono_index, 7, reader, writer},
        PortHandler{port::vga::attribute, 16, reader, writer},
        PortHandler{port::vga::crtc_colour_index, 7, reader, writer},
    };
}

bool EgaVga::mapped(uint32_t address, uint32_t& offset, uint8_t& plane_mask) const {
    uint32_t base = 0xA0000, size = 0x20000;
    switch ((gc_.regs[vga::gc_miscellaneous] & vga::misc_memory_map_mask) >> 2) {
    case 1: size = 0x10000; break;
    case 2:
        base = 0xB0000;
        size = 0x8000;
        break;
    case 3:
        base = 0xB8000;
        size = 0x8000;
        break;
    default: break;
    }
    if (address < base || address >= base + size) return false;
    offset = (address - base) & 0xFFFF;
    plane_mask = 0x0F;
    if (gc_.regs[vga::gc_miscellaneous] & vga::misc_chain_odd_even) {
        plane_mask = (offset & 1) ? 0x0A : 0x05;
        offset &= ~1u;
    }
    return true;
}

void EgaVga::memory_write(uint32_t address, uint8_t value) {
    uint32_t offset = 0;
    uint8_t planes_here = 0;
    if (!mapped(address, offset, planes_here)) return;
    ++changes_;
    const uint8_t map_mask = seq_.regs[vga::seq_map_mask] & planes_here;
    for (unsigned p = 0; p < 4; ++p)
        if (map_mask & (1u << p)) planes_[p][offset] = gc_.plane_byte(p, value, latches_[p]);
}

uint8_t EgaVga::memory_read(uint32_t address) {
    uint32_t offset = 0;
    uint8_t planes_here = 0;
    if (!mapped(address, offset, planes_here)) return 0xFF;
    for (unsigned p = 0; p < 4; ++p) latches_[p] = planes_[p][offset];
    unsigned plane = gc_.regs[vga::gc_read_map_select] & 3u;
    if (gc_.regs[vga::gc_miscellaneous] & vga::misc_chain_odd_even) plane = (plane & 2u) | (address & 1u);
    return planes_[plane][offset];
}

uint32_t EgaVga::colour_of(unsigned index) const {
    const uint8_t attr = ac_.regs[index & 15];
    if (!has_dac()) return ega_rgb(attr & 0x3F);
    const uint8_t dac_index =
        static_cast<uint8_t>((attr & 0x3F) | ((ac_.regs[vga::ac_colour_select] & 0x0C) << 4)) & dac_.pel_mask;
    const auto& e = dac_.entries[dac_index];
    return (expand_six_bits(e[0]) << 16) | (expand_six_bits(e[1]) << 8) | expand_six_bits(e[2]);
}

void EgaVga::render(Picture& picture) const {
    const bool graphics = gc_.regs[vga::gc_miscellaneous] & vga::misc_graphics;
    picture.width = graphics ? geometry_.width : 640;
    picture.height = graphics ? geometry_.height : 350;
    picture.text_mode = !graphics;
    picture.pixels.assign(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height), 0);
    const bool dark = !ac_.palette_drives_display() || seq_.screen_off();
    for (unsigned i = 0; i < 16; ++i) picture.palette[i] = dark ? 0 : colour_of(i);
    if (!graphics || dark) return;
    const uint8_t enabled_planes = ac_.regs[vga::ac_colour_plane_enable] & 0x0F;
    for (int y = 0; y < picture.height; ++y) {
        const std::size_t line = static_cast<std::size_t>(y) * static_cast<std::size_t>(geometry_.bytes_per_line);
        uint8_t* out = picture.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width);
        for (int x = 0; x < picture.width; ++x) {
            const std::size_t at = (line + static_cast<std::size_t>(x / 8)) & 0xFFFF;
            const unsigned bit = 7u - static_cast<unsigned>(x % 8);
            unsigned c = 0;
            for (unsigned p = 0; p < 4; ++p) c |= ((planes_[p][at] >> bit) & 1u) << p;
            out[x] = static_cast<uint8_t>(c & enabled_planes);
        }
    }
}

namespace {

struct InstalledAdapter {
    std::unique_ptr<EgaVga> adapter;
    std::vector<PortRegistration> ports;
};

InstalledAdapter installed;
uint64_t presented = ~uint64_t{0};

}  // namespace

void install_video_adapter(VideoAdapter kind) {
    remove_video_adapter();
    if (kind == VideoAdapter::cga) return;
    installed.adapter = std::make_unique<EgaVga>(kind);
    for (PortHandler& h : installed.adapter->port_table()) installed.ports.emplace_back(std::move(h));
}

void remove_video_adapter() {
    installed.ports.clear();
    installed.adapter.reset();
    presented = ~uint64_t{0};
}

EgaVga* video_adapter() { return installed.adapter.get(); }

void present_video() {
    EgaVga* adapter = video_adapter();
    if (!adapter) return;
    if (adapter->changes() == presented) return;
    presented = adapter->changes();
    {
        auto lock = display().lock();
        adapter->render(display().picture());
    }
    display().changed();
}

}  // namespace platform
