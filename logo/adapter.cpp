#include "logo/adapter.h"

#include "platform/video/ega_vga.h"
#include "platform/bus/io_bus.h"
#include "platform/video/video_bios.h"

namespace logo {

namespace port = platform::port::vga;
namespace vga = platform::vga;
using platform::inb;
using platform::outb;

namespace {

constexpr uint16_t display_segment = 0xA000;
constexpr std::size_t dac_entries_per_retrace = 16;
constexpr uint8_t crtc_write_protect_clear = 0x4F;  // register 0x11 without protection
constexpr uint8_t crtc_retrace_end_keep = 0xCF;     // register 0x11 without bits 0x30
constexpr uint8_t gc_mode_keep = 0x70;
constexpr uint8_t seq_reset_synchronous = 0x01, seq_reset_end = 0x03;

void poke(uint16_t segment, uint16_t offset, uint8_t value) {
    if (platform::EgaVga* a = platform::video_adapter())
        a->memory_write((static_cast<uint32_t>(segment) << 4) + offset, value);
}

}  // namespace

void wait_retrace_start(uint16_t status_port) {
    while (inb(status_port) & vga::status_vertical_retrace) {
    }
    while (!(inb(status_port) & vga::status_vertical_retrace)) {
    }
}

void wait_vertical_retrace(uint16_t status_port) {
    while (!(inb(status_port) & vga::status_vertical_retrace)) {
    }
}

void blank_display(uint16_t status_port) {
    inb(status_port);
    outb(port::attribute, attribute_blank);
}

void display_on(uint16_t status_port) {
    wait_retrace_start(status_port);
    outb(port::attribute, attribute_display_on);
}

void write_sequencer(uint8_t index, uint8_t value) {
    outb(port::sequencer_index, index);
    outb(port::sequencer_data, value);
}

uint8_t read_sequencer(uint8_t index) {
    outb(port::sequencer_index, index);
    return inb(port::sequencer_data);
}

void write_graphics(uint8_t index, uint8_t value) {
    outb(port::graphics_index, index);
    outb(port::graphics_data, value);
}

void write_attribute(uint16_t status_port, uint8_t index, uint8_t value) {
    inb(status_port);
    outb(port::attribute, index);
    outb(port::attribute, value);
}

void clear_segment(uint16_t segment) {
    for (uint32_t offset = 0; offset < 0x10000; ++offset) poke(segment, static_cast<uint16_t>(offset), 0);
}

void load_attribute_palette(const PictureHeader& header, uint16_t status_port) {
    for (uint8_t i = 0; i < vga::ac_palette_count; ++i) write_attribute(status_port, i, header.palette[i] & 0x3F);
    write_attribute(status_port, vga::ac_overscan, header.overscan);
    inb(status_port);
    outb(port::attribute, attribute_blank);
}

void load_dac_palette(std::span<const uint8_t> palette, uint16_t status_port) {
    platform::CpuRegisters r;
    r.ax = platform::make_word(platform::video_bios_function::alternate_select, 1);
    r.bx = platform::video_bios_function::select_video_refresh;
    platform::video_bios(r);
    outb(port::dac_write_index, 0);
    std::size_t at = 0;
    for (std::size_t group = 0; group < vga::dac_entries / dac_entries_per_retrace; ++group) {
        wait_vertical_retrace(status_port);
        for (std::size_t i = 0; i < dac_entries_per_retrace * 3 && at < palette.size(); ++i)
            outb(port::dac_data, palette[at++]);
    }
    outb(port::dac_write_index, 0);
}

void load_vga_registers(const VgaRegisterBlock& block, uint16_t crtc_port, uint16_t status_port) {
    const uint16_t crtc_data = static_cast<uint16_t>(crtc_port + 1);
    outb(crtc_port, vga::crtc_vertical_retrace_end);
    outb(crtc_data, block.crtc[vga::crtc_vertical_retrace_end] & crtc_write_protect_clear);
    for (uint8_t i = 0; i < block.crtc.size(); ++i) {
        uint8_t value = block.crtc[i];
        if (i == vga::crtc_vertical_retrace_end) value &= crtc_retrace_end_keep;
        outb(crtc_port, i);
        outb(crtc_data, value);
    }
    write_attribute(status_port, vga::ac_mode_control, block.attribute_mode);
    write_graphics(vga::gc_mode, block.graphics_mode & gc_mode_keep);
    write_sequencer(vga::seq_reset, seq_reset_synchronous);
    outb(port::misc_output_write, block.misc_output);
    write_sequencer(vga::seq_reset, seq_reset_end);
    write_graphics(vga::gc_enable_set_reset, 0);
    write_graphics(vga::gc_data_rotate, 0);
    write_graphics(vga::gc_read_map_select, block.read_map_select);
    write_sequencer(vga::seq_clocking_mode, block.clocking_mode);
    write_sequencer(vga::seq_memory_mode, block.memory_mode);
}

void DisplayPlanes::select_planes(uint8_t map_mask) { write_sequencer(vga::seq_map_mask, map_mask); }

void DisplayPlanes::write(uint16_t offset, uint8_t value) { poke(display_segment, offset, value); }

}  // namespace logo
