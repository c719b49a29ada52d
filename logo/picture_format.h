// The logo's picture block: identification mark, header, optional DAC palette
// and register set, and the bit planes packed with a flag-byte run-length code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace logo {

constexpr std::size_t mark_size = 12;
constexpr std::size_t header_size = 36;
constexpr std::size_t dac_palette_size = 768;
constexpr std::size_t register_block_size = 33;

constexpr uint8_t mode_has_vga_data = 0x80;  // mode byte: DAC palette and register block follow
constexpr uint8_t mode_mask = 0x7F;
constexpr uint8_t register_set_flag_write = 9;
constexpr uint16_t single_block_plane_size = 64000;
constexpr uint8_t mode_mono_graphics = 0x0F;
constexpr uint8_t mode_ega_graphics = 0x10;
constexpr uint8_t mode_vga_two_colour = 0x11;
constexpr uint8_t gc_mode_256_colour = 0x40;  // graphics controller mode bit of a 256-colour mode

struct PictureHeader {
    uint8_t mode_byte = 0;
    uint16_t plane_size = 0;
    std::array<uint8_t, 16> palette{};
    uint8_t overscan = 0;
    std::array<uint16_t, 4> block_sizes{};
    uint8_t register_set_flag = 0;
    uint16_t last_column = 0;
    uint16_t last_row = 0;
    uint8_t plane_count = 0;
    uint16_t bytes_per_line = 0;

    uint8_t mode() const { return mode_byte & mode_mask; }
    bool has_vga_data() const { return (mode_byte & mode_has_vga_data) != 0; }
};

// A complete register set for the picture's mode, in block order.
struct VgaRegisterBlock {
    std::array<uint8_t, 25> crtc{};
    uint8_t attribute_mode = 0;
    uint8_t graphics_mode = 0;
    uint8_t misc_output = 0;
    uint8_t enable_set_reset = 0;
    uint8_t data_rotate = 0;
    uint8_t read_map_select = 0;
    uint8_t clocking_mode = 0;
    uint8_t memory_mode = 0;
};

PictureHeader parse_header(std::span<const uint8_t, header_size> bytes);
std::array<uint8_t, header_size> serialise_header(const PictureHeader& header);
VgaRegisterBlock parse_register_block(std::span<const uint8_t, register_block_size> bytes);
std::array<uint8_t, register_block_size> serialise_register_block(const VgaRegisterBlock& block);

// A picture block taken apart; the spans point into the block.
struct PictureBlock {
    PictureHeader header;
    std::span<const uint8_t> dac_palette;     // empty without the VGA data
    std::span<const uint8_t> register_bytes;  // empty without the VGA data
    std::span<const uint8_t> planes;          // plane 0's block first, to the end
};
std::optional<PictureBlock> split_picture_block(std::span<const uint8_t> block);

// Where decoded bytes go: one display plane, or a buffer.
class PlaneSink {
public:
    virtual ~PlaneSink() = default;
    virtual void write(uint16_t offset, uint8_t value) = 0;
};

// Decodes one plane; returns how many bytes of source it read. Output beyond
// plane_size is not kept; a source that ends early ends the plane.
std::size_t decode_plane(std::span<const uint8_t> source, PlaneSink& destination, uint16_t plane_size);

// The display side of decode_picture: plane selection and plane memory.
class PlaneTarget : public PlaneSink {
public:
    virtual void select_planes(uint8_t map_mask) = 0;
};

// Decodes the planes the mode calls for into the display. at_most_two_colours:
// a VGA reported a current mode of at most 2 colours.
void decode_picture(const PictureHeader& header, std::span<const uint8_t> planes, bool at_most_two_colours,
                    PlaneTarget& display);

// Packs one plane so that decode_plane gives back exactly the same bytes and
// ends exactly at the block's end. Runs are used where they are shorter.
std::vector<uint8_t> encode_plane(std::span<const uint8_t> plane);

}  // namespace logo
