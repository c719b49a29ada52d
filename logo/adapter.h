// The logo's operations on the EGA/VGA: retrace waits, blanking, register
// writes, and loading the picture's palettes and register set.
#pragma once

#include <cstdint>
#include <span>

#include "logo/picture_format.h"

namespace logo {

// The attribute controller's index writes that switch the display: without the
// palette-source bit the palette no longer drives it.
constexpr uint8_t attribute_blank = 0x00;
constexpr uint8_t attribute_display_on = 0x20;

void wait_retrace_start(uint16_t status_port);     // bit 0x08 clear, then set
void wait_vertical_retrace(uint16_t status_port);  // bit 0x08 set
void blank_display(uint16_t status_port);
void display_on(uint16_t status_port);

void write_sequencer(uint8_t index, uint8_t value);
uint8_t read_sequencer(uint8_t index);
void write_graphics(uint8_t index, uint8_t value);
void write_attribute(uint16_t status_port, uint8_t index, uint8_t value);

// 32768 zero words from offset 0 of segment.
void clear_segment(uint16_t segment);

// Palette registers 0..15 (low six bits) and the overscan; leaves the display blanked.
void load_attribute_palette(const PictureHeader& header, uint16_t status_port);
// 256 DAC entries, 16 each vertical retrace, with video refresh off.
void load_dac_palette(std::span<const uint8_t> palette, uint16_t status_port);
// The register set of the picture's mode.
void load_vga_registers(const VgaRegisterBlock& block, uint16_t crtc_port, uint16_t status_port);

// Display memory at segment 0xA000, planes chosen with the sequencer's map mask.
class DisplayPlanes : public PlaneTarget {
public:
    void select_planes(uint8_t map_mask) override;
    void write(uint16_t offset, uint8_t value) override;
};

}  // namespace logo
