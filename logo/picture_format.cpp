#include "logo/picture_format.h"

#include <algorithm>

namespace logo {

namespace {

uint16_t word_at(std::span<const uint8_t> b, std::size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

void put_word(std::span<uint8_t> b, std::size_t at, uint16_t value) {
    b[at] = static_cast<uint8_t>(value & 0xFF);
    b[at + 1] = static_cast<uint8_t>(value >> 8);
}

// Header field offsets.
namespace field {
constexpr std::size_t mode = 0, plane_size = 1, palette = 3, overscan = 19, block_sizes = 20;
constexpr std::size_t register_set_flag = 28, last_column = 29, last_row = 31, plane_count = 33;
constexpr std::size_t bytes_per_line = 34;
}  // namespace field

// Register block offsets.
namespace reg {
constexpr std::size_t crtc = 0, attribute_mode = 25, graphics_mode = 26, misc_output = 27;
constexpr std::size_t enable_set_reset = 28, data_rotate = 29, read_map_select = 30;
constexpr std::size_t clocking_mode = 31, memory_mode = 32;
}  // namespace reg

constexpr std::size_t items_per_group = 8;
constexpr std::size_t longest_run = 255;

}  // namespace

PictureHeader parse_header(std::span<const uint8_t, header_size> bytes) {
    PictureHeader h;
    h.mode_byte = bytes[field::mode];
    h.plane_size = word_at(bytes, field::plane_size);
    std::copy_n(bytes.begin() + field::palette, 16, h.palette.begin());
    h.overscan = bytes[field::overscan];
    for (std::size_t i = 0; i < 4; ++i) h.block_sizes[i] = word_at(bytes, field::block_sizes + 2 * i);
    h.register_set_flag = bytes[field::register_set_flag];
    h.last_column = word_at(bytes, field::last_column);
    h.last_row = word_at(bytes, field::last_row);
    h.plane_count = bytes[field::plane_count];
    h.bytes_per_line = word_at(bytes, field::bytes_per_line);
    return h;
}

std::array<uint8_t, header_size> serialise_header(const PictureHeader& h) {
    std::array<uint8_t, header_size> b{};
    b[field::mode] = h.mode_byte;
    put_word(b, field::plane_size, h.plane_size);
    std::copy(h.palette.begin(), h.palette.end(), b.begin() + field::palette);
    b[field::overscan] = h.overscan;
    for (std::size_t i = 0; i < 4; ++i) put_word(b, field::block_sizes + 2 * i, h.block_sizes[i]);
    b[field::register_set_flag] = h.register_set_flag;
    put_word(b, field::last_column, h.last_column);
    put_word(b, field::last_row, h.last_row);
    b[field::plane_count] = h.plane_count;
    put_word(b, field::bytes_per_line, h.bytes_per_line);
    return b;
}

VgaRegisterBlock parse_register_block(std::span<const uint8_t, register_block_size> b) {
    VgaRegisterBlock r;
    std::copy_n(b.begin() + reg::crtc, r.crtc.size(), r.crtc.begin());
    r.attribute_mode = b[reg::attribute_mode];
    r.graphics_mode = b[reg::graphics_mode];
    r.misc_output = b[reg::misc_output];
    r.enable_set_reset = b[reg::enable_set_reset];
    r.data_rotate = b[reg::data_rotate];
    r.read_map_select = b[reg::read_map_select];
    r.clocking_mode = b[reg::clocking_mode];
    r.memory_mode = b[reg::memory_mode];
    return r;
}

std::array<uint8_t, register_block_size> serialise_register_block(const VgaRegisterBlock& r) {
    std::array<uint8_t, register_block_size> b{};
    std::copy(r.crtc.begin(), r.crtc.end(), b.begin() + reg::crtc);
    b[reg::attribute_mode] = r.attribute_mode;
    b[reg::graphics_mode] = r.graphics_mode;
    b[reg::misc_output] = r.misc_output;
    b[reg::enable_set_reset] = r.enable_set_reset;
    b[reg::data_rotate] = r.data_rotate;
    b[reg::read_map_select] = r.read_map_select;
    b[reg::clocking_mode] = r.clocking_mode;
    b[reg::memory_mode] = r.memory_mode;
    return b;
}

std::optional<PictureBlock> split_picture_block(std::span<const uint8_t> block) {
    if (block.size() < mark_size + header_size) return std::nullopt;
    PictureBlock p;
    p.header = parse_header(block.subspan(mark_size).first<header_size>());
    std::size_t at = mark_size + header_size;
    if (p.header.has_vga_data()) {
        if (block.size() < at + dac_palette_size + register_block_size) return std::nullopt;
        p.dac_palette = block.subspan(at, dac_palette_size);
        at += dac_palette_size;
        p.register_bytes = block.subspan(at, register_block_size);
        at += register_block_size;
    }
    p.planes = block.subspan(at);
    return p;
}

std::size_t decode_plane(std::span<const uint8_t> source, PlaneSink& destination, uint16_t plane_size) {
    std::size_t in = 0;
    std::size_t out = 0;
    uint8_t flags = 0;
    std::size_t item = 0;
    auto put = [&](uint8_t value) {
        if (out < plane_size) destination.write(static_cast<uint16_t>(out), value);
        ++out;
    };
    while (out < plane_size) {
        if (item % items_per_group == 0) {
            if (in >= source.size()) break;
            flags = source[in++];
        }
        const bool run = (flags >> (item % items_per_group)) & 1u;
        ++item;
        if (run) {
            if (in + 2 > source.size()) break;
            const uint8_t count = source[in];
            const uint8_t value = source[in + 1];
            in += 2;
            for (unsigned i = 0; i < count; ++i) put(value);
        } else {
            if (in >= source.size()) break;
            put(source[in++]);
        }
    }
    return in;
}

void decode_picture(const PictureHeader& header, std::span<const uint8_t> planes, bool at_most_two_colours,
                    PlaneTarget& display) {
    const uint8_t mode = header.mode();
    const bool single_block = header.plane_size == single_block_plane_size || mode == mode_vga_two_colour;
    if (!single_block) display.select_planes(0x01);
    decode_plane(planes, display, header.plane_size);
    if (single_block) return;

    // Each block starts where the header's sizes put it, not where decoding stopped.
    auto block = [&](std::size_t index) {
        std::size_t start = 0;
        for (std::size_t i = 0; i < index; ++i) start += header.block_sizes[i];
        return start <= planes.size() ? planes.subspan(start) : std::span<const uint8_t>{};
    };
    if (mode == mode_mono_graphics) {
        display.select_planes(0x04);
        decode_plane(block(1), display, header.plane_size);
        return;
    }
    if (at_most_two_colours) return;
    for (std::size_t plane = 1; plane < 4; ++plane) {
        display.select_planes(static_cast<uint8_t>(1u << plane));
        decode_plane(block(plane), display, header.plane_size);
    }
}

std::vector<uint8_t> encode_plane(std::span<const uint8_t> plane) {
    std::vector<uint8_t> out;
    std::size_t flag_at = 0;
    std::size_t item = 0;
    std::size_t i = 0;
    while (i < plane.size()) {
        if (item % items_per_group == 0) {
            flag_at = out.size();
            out.push_back(0);
        }
        std::size_t run = 1;
        while (i + run < plane.size() && run < longest_run && plane[i + run] == plane[i]) ++run;
        if (run >= 3) {
            out[flag_at] = static_cast<uint8_t>(out[flag_at] | (1u << (item % items_per_group)));
            out.push_back(static_cast<uint8_t>(run));
            out.push_back(plane[i]);
            i += run;
        } else {
            out.push_back(plane[i]);
            ++i;
        }
        ++item;
    }
    return out;
}

}  // namespace logo
