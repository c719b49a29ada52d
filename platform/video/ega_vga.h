// The EGA/VGA adapter at register level: four display planes and the register
// files of the sequencer, graphics controller, attribute controller, CRT
// controller, miscellaneous output and (VGA only) the DAC. What the planes show
// through the palettes is rendered into the Picture the monitor presents.
// Each block's behaviour is in platform/video/vga/; ega_vga.cpp routes the ports and
// the display memory to them.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/video/display.h"
#include "platform/bus/io_bus.h"
#include "platform/machine/machine.h"

namespace platform {

namespace port::vga {
constexpr uint16_t attribute = 0x3C0;  // index and data through one flip-flop
constexpr uint16_t attribute_read = 0x3C1;
constexpr uint16_t misc_output_write = 0x3C2;
constexpr uint16_t input_status_0 = 0x3C2;  // on read
constexpr uint16_t sequencer_index = 0x3C4;
constexpr uint16_t sequencer_data = 0x3C5;
constexpr uint16_t dac_mask = 0x3C6;
constexpr uint16_t dac_read_index = 0x3C7;  // on read: the DAC state
constexpr uint16_t dac_write_index = 0x3C8;
constexpr uint16_t dac_data = 0x3C9;
constexpr uint16_t misc_output_read = 0x3CC;
constexpr uint16_t graphics_index = 0x3CE;
constexpr uint16_t graphics_data = 0x3CF;
constexpr uint16_t crtc_mono_index = 0x3B4;
constexpr uint16_t crtc_mono_data = 0x3B5;
constexpr uint16_t input_status_1_mono = 0x3BA;
constexpr uint16_t crtc_colour_index = 0x3D4;
constexpr uint16_t crtc_colour_data = 0x3D5;
constexpr uint16_t input_status_1_colour = 0x3DA;
}  // namespace port::vga

namespace vga {

// Sequencer.
constexpr uint8_t seq_reset = 0x00, seq_clocking_mode = 0x01, seq_map_mask = 0x02;
constexpr uint8_t seq_character_map = 0x03, seq_memory_mode = 0x04, seq_register_count = 5;
constexpr uint8_t clocking_screen_off = 0x20;

// Graphics controller.
constexpr uint8_t gc_set_reset = 0x00, gc_enable_set_reset = 0x01, gc_colour_compare = 0x02;
constexpr uint8_t gc_data_rotate = 0x03, gc_read_map_select = 0x04, gc_mode = 0x05;
constexpr uint8_t gc_miscellaneous = 0x06, gc_colour_dont_care = 0x07, gc_bit_mask = 0x08;
constexpr uint8_t gc_register_count = 9;
constexpr uint8_t rotate_count_mask = 0x07, rotate_function_mask = 0x18;
constexpr uint8_t function_and = 0x08, function_or = 0x10, function_xor = 0x18;
constexpr uint8_t misc_graphics = 0x01, misc_chain_odd_even = 0x02, misc_memory_map_mask = 0x0C;

// Attribute controller.
constexpr uint8_t ac_palette_count = 16;
constexpr uint8_t ac_mode_control = 0x10, ac_overscan = 0x11, ac_colour_plane_enable = 0x12;
constexpr uint8_t ac_horizontal_pel = 0x13, ac_colour_select = 0x14, ac_register_count = 0x15;
constexpr uint8_t ac_index_mask = 0x1F;
constexpr uint8_t ac_palette_source = 0x20;  // index bit: clear = the display is blanked

// CRT controller.
constexpr uint8_t crtc_vertical_retrace_end = 0x11, crtc_register_count = 0x19;
constexpr uint8_t crtc_protect = 0x80;  // in register 0x11: registers 0..7 are read-only
constexpr uint8_t crtc_last_protected = 0x07;

// Miscellaneous output.
constexpr uint8_t misc_io_colour = 0x01;  // CRT controller at 0x3D4, not 0x3B4

// Input status 1.
constexpr uint8_t status_display_disabled = 0x01;
constexpr uint8_t status_vertical_retrace = 0x08;

constexpr std::size_t plane_bytes = 0x10000;
constexpr std::size_t dac_entries = 256;

}  // namespace vga

struct Sequencer {
    uint8_t index = 0;
    std::array<uint8_t, vga::seq_register_count> regs{0x03, 0x00, 0x03, 0x00, 0x02};

    uint8_t read_data() const;
    void write_data(uint8_t value);
    bool screen_off() const { return regs[vga::seq_clocking_mode] & vga::clocking_screen_off; }
};

struct GraphicsController {
    uint8_t index = 0;
    std::array<uint8_t, vga::gc_register_count> regs{0, 0, 0, 0, 0, 0x10, 0x0E, 0, 0xFF};

    uint8_t read_data() const;
    void write_data(uint8_t value);
    // What a processor write of value makes of one plane's byte in write mode
    // 0: rotated, or set/reset, combined with the latch, through the bit mask.
    uint8_t plane_byte(unsigned plane, uint8_t value, uint8_t latch) const;
};

// The attribute controller takes index and data through one port; a
// flip-flop says which the next write is, and reading the input status port
// sets it back to the index.
enum class AttributeLatch { index, data };
enum class AttributeEvent { port_write, status_read };
constexpr AttributeLatch next_attribute_latch(AttributeLatch from, AttributeEvent event) {
    if (event == AttributeEvent::status_read) return AttributeLatch::index;
    return from == AttributeLatch::index ? AttributeLatch::data : AttributeLatch::index;
}

struct AttributeController {
    uint8_t index = vga::ac_palette_source;
    AttributeLatch latch = AttributeLatch::index;
    std::array<uint8_t, vga::ac_register_count> regs{};

    void write(uint8_t value);  // port 0x3C0: index or data, by the flip-flop
    void status_read() { latch = next_attribute_latch(latch, AttributeEvent::status_read); }
    uint8_t read_data() const;  // port 0x3C1
    bool palette_drives_display() const { return index & vga::ac_palette_source; }
};

struct CrtController {
    uint8_t index = 0;
    std::array<uint8_t, vga::crtc_register_count> regs{};

    uint8_t read_data() const;
    void write_data(uint8_t value);  // registers 0..7 only while not protected
};

struct Dac {
    uint8_t write_index = 0;
    uint8_t read_index = 0;
    uint8_t write_component = 0;
    uint8_t read_component = 0;
    bool last_was_read = false;
    uint8_t pel_mask = 0xFF;
    std::array<std::array<uint8_t, 3>, vga::dac_entries> entries{};  // six bits each

    void start_read(uint8_t entry);
    void start_write(uint8_t entry);
    uint8_t state() const { return last_was_read ? 0x03 : 0x00; }  // port 0x3C7 on read
    uint8_t read_data();                                           // red, green, blue, then the next entry
    void write_data(uint8_t value);
};

// The size of the picture a graphics mode shows, as the BIOS set it up.
struct VideoGeometry {
    int width = 640;
    int height = 350;
    int bytes_per_line = 80;
};

class EgaVga {
public:
    explicit EgaVga(VideoAdapter kind);

    VideoAdapter kind() const { return kind_; }
    bool has_dac() const { return kind_ == VideoAdapter::vga; }
    // Where the CRT controller answers, following the miscellaneous output register.
    uint16_t crtc_index_port() const;
    uint16_t input_status_port() const;

    uint8_t read(uint16_t port);
    void write(uint16_t port, uint8_t value);
    // The ports this adapter answers, for the bus.
    std::vector<PortHandler> port_table();

    // Display memory at physical addresses 0xA0000..0xBFFFF.
    void memory_write(uint32_t address, uint8_t value);
    uint8_t memory_read(uint32_t address);

    // Plane contents, for the BIOS and for tests.
    const std::array<uint8_t, vga::plane_bytes>& plane(int n) const { return planes_[static_cast<std::size_t>(n)]; }
    std::array<uint8_t, vga::plane_bytes>& plane(int n) { return planes_[static_cast<std::size_t>(n)]; }

    Sequencer& sequencer() { return seq_; }
    GraphicsController& graphics() { return gc_; }
    AttributeController& attribute() { return ac_; }
    CrtController& crtc() { return crtc_; }
    Dac& dac() { return dac_; }
    uint8_t misc_output() const { return misc_; }
    void set_misc_output(uint8_t value) { misc_ = value; }
    void set_geometry(VideoGeometry g) { geometry_ = g; }
    const VideoGeometry& geometry() const { return geometry_; }

    // The 8-bit RGB colour that palette entry i shows now.
    uint32_t colour_of(unsigned index) const;
    // What the monitor shows: black while blanked or off, text mode as blank.
    void render(Picture& picture) const;
    // Counts writes to registers and memory, so a front-end renders only after a change.
    uint64_t changes() const { return changes_; }
    void note_change() { ++changes_; }

private:
    uint8_t read_input_status();
    bool mapped(uint32_t address, uint32_t& offset, uint8_t& plane_mask) const;

    VideoAdapter kind_;
    Sequencer seq_;
    GraphicsController gc_;
    AttributeController ac_;
    CrtController crtc_;
    Dac dac_;
    uint8_t misc_ = vga::misc_io_colour;
    VideoGeometry geometry_;
    std::array<std::array<uint8_t, vga::plane_bytes>, 4> planes_{};
    std::array<uint8_t, 4> latches_{};
    uint64_t changes_ = 0;
};

// The PC's adapter of that kind on the bus, in place of any before (the PC
// makes it at its start); nothing for a CGA, which has none of these registers.
void install_video_adapter(VideoAdapter kind);
void remove_video_adapter();
// The adapter on the bus, or nothing.
EgaVga* video_adapter();
// Renders the adapter into the display when something changed since last time.
void present_video();

}  // namespace platform
