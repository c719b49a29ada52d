#include "platform/video/video_bios.h"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/video/ega_vga.h"
#include "platform/machine/machine.h"

namespace platform {

namespace {

struct ModeSetup {
    uint8_t mode;
    bool graphics;
    bool mono;  // CRT controller at 0x3B4
    VideoGeometry geometry;
    uint8_t columns, rows, character_height;
    uint16_t colours;  // as the state information reports them
    uint8_t misc;
    std::array<uint8_t, 4> sequencer;  // registers 1..4
    std::array<uint8_t, 25> crtc;
    std::array<uint8_t, 9> graphics_regs;
    uint8_t attribute_mode;
    std::array<uint8_t, 16> palette;
};

constexpr std::array<uint8_t, 16> mono_palette = {0x00, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08,
                                                  0x10, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18};
constexpr std::array<uint8_t, 16> two_colour_palette = {0x00, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
                                                        0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F};
constexpr std::array<uint8_t, 16> mono_graphics_palette = {0x00, 0x08, 0x00, 0x00, 0x18, 0x18, 0x00, 0x00,
                                                           0x00, 0x08, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00};

constexpr std::array<uint8_t, 25> crtc_text = {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00,
                                               0x4F, 0x0D, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x9C, 0x8E,
                                               0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF};
constexpr std::array<uint8_t, 25> crtc_350 = {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00,
                                              0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x83, 0x85,
                                              0x5D, 0x28, 0x0F, 0x63, 0xBA, 0xE3, 0xFF};
constexpr std::array<uint8_t, 25> crtc_480 = {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0x0B, 0x3E, 0x00,
                                              0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xEA, 0x8C,
                                              0xDF, 0x28, 0x00, 0xE7, 0x04, 0xE3, 0xFF};

// clang-format off
const std::array<ModeSetup, 6> modes = {{
    {0x03, false, false, {640, 400, 160}, 80, 25, 16, 16, 0x67, {0x00, 0x03, 0x00, 0x02}, crtc_text,
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF}, 0x0C, ega_default_palette},
    {0x07, false, true, {720, 350, 160}, 80, 25, 14, 0, 0x66, {0x00, 0x03, 0x00, 0x02}, crtc_text,
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0A, 0x00, 0xFF}, 0x0E, mono_palette},
    {0x0F, true, true, {640, 350, 80}, 80, 25, 14, 2, 0xA2, {0x01, 0x05, 0x00, 0x06}, crtc_350,
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x05, 0xFF}, 0x0B, mono_graphics_palette},
    {0x10, true, false, {640, 350, 80}, 80, 25, 14, 16, 0xA3, {0x01, 0x0F, 0x00, 0x06}, crtc_350,
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0F, 0xFF}, 0x01, ega_default_palette},
    {0x11, true, false, {640, 480, 80}, 80, 30, 16, 2, 0xE3, {0x01, 0x0F, 0x00, 0x06}, crtc_480,
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x01, 0xFF}, 0x01, two_colour_palette},
    {0x12, true, false, {640, 480, 80}, 80, 30, 16, 16, 0xE3, {0x01, 0x0F, 0x00, 0x06}, crtc_480,
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0F, 0xFF}, 0x01, ega_default_palette},
}};
// clang-format on

const ModeSetup* find_mode(uint8_t mode) {
    for (const ModeSetup& m : modes)
        if (m.mode == mode) return &m;
    return nullptr;
}

struct BiosState {
    const ModeSetup* mode = nullptr;
    bool kept_memory = false;
    uint8_t cursor_row = 0, cursor_column = 0;
    uint16_t cursor_shape = 0x0607;
    bool no_default_palette = false;
};

BiosState bios;

bool has_ega_bios() { return machine_settings().video != VideoAdapter::cga; }
bool is_vga() { return machine_settings().video == VideoAdapter::vga; }

// The DAC's power-on contents for the 16-colour modes: entry n shows the EGA
// colour n (rgbRGB), six bits a component.
void load_default_dac(EgaVga& a) {
    for (std::size_t n = 0; n < vga::dac_entries; ++n) {
        const uint32_t rgb = n < 64 ? ega_rgb(static_cast<unsigned>(n)) : 0;
        a.dac().entries[n] = {static_cast<uint8_t>((rgb >> 16) >> 2), static_cast<uint8_t>(((rgb >> 8) & 0xFF) >> 2),
                              static_cast<uint8_t>((rgb & 0xFF) >> 2)};
    }
}

void set_mode(uint8_t requested) {
    EgaVga* a = video_adapter();
    const bool keep = requested & video_bios_function::no_clear;
    const ModeSetup* m = find_mode(requested & 0x7F);
    if (!a || !m) return;
    bios.mode = m;
    bios.kept_memory = keep;
    a->set_misc_output(m->misc);
    Sequencer& s = a->sequencer();
    s.regs[vga::seq_reset] = 0x03;
    std::copy(m->sequencer.begin(), m->sequencer.end(), s.regs.begin() + 1);
    a->crtc().regs = m->crtc;
    std::copy(m->graphics_regs.begin(), m->graphics_regs.end(), a->graphics().regs.begin());
    AttributeController& ac = a->attribute();
    ac.regs[vga::ac_mode_control] = m->attribute_mode;
    ac.regs[vga::ac_colour_plane_enable] = 0x0F;
    ac.regs[vga::ac_horizontal_pel] = 0;
    ac.regs[vga::ac_colour_select] = 0;
    if (!bios.no_default_palette) {
        std::copy(m->palette.begin(), m->palette.end(), ac.regs.begin());
        ac.regs[vga::ac_overscan] = 0;
        if (a->has_dac()) load_default_dac(*a);
    }
    ac.index = vga::ac_palette_source;
    ac.latch = AttributeLatch::index;
    a->set_geometry(m->geometry);
    if (!keep) {
        if (m->graphics) {
            for (int p = 0; p < 4; ++p) a->plane(p).fill(0);
        } else {
            a->plane(0).fill(' ');
            a->plane(1).fill(0x07);
        }
    }
    bios.cursor_row = bios.cursor_column = 0;
    bios.cursor_shape = m->mono ? 0x0B0C : 0x0607;
    a->note_change();
}

void scroll_up(const CpuRegisters& r) {
    EgaVga* a = video_adapter();
    if (!a || !bios.mode) return;
    const ModeSetup& m = *bios.mode;
    const int top = std::min<int>(high_byte(r.cx), m.rows - 1), left = std::min<int>(low_byte(r.cx), m.columns - 1);
    const int bottom = std::min<int>(high_byte(r.dx), m.rows - 1), right = std::min<int>(low_byte(r.dx), m.columns - 1);
    const int lines = low_byte(r.ax);
    const uint8_t attribute = high_byte(r.bx);
    for (int row = top; row <= bottom; ++row) {
        const int from = row + lines;
        const bool blank = lines == 0 || from > bottom;
        for (int col = left; col <= right; ++col) {
            if (m.graphics) {
                for (int y = 0; y < m.character_height; ++y) {
                    const std::size_t dst =
                        static_cast<std::size_t>((row * m.character_height + y) * m.geometry.bytes_per_line + col) &
                        0xFFFF;
                    const std::size_t src =
                        static_cast<std::size_t>((from * m.character_height + y) * m.geometry.bytes_per_line + col) &
                        0xFFFF;
                    for (int p = 0; p < 4; ++p)
                        a->plane(p)[dst] = blank ? ((attribute >> p) & 1 ? 0xFF : 0x00) : a->plane(p)[src];
                }
            } else {
                const std::size_t dst = static_cast<std::size_t>(row * m.columns + col) * 2;
                const std::size_t src = static_cast<std::size_t>(from * m.columns + col) * 2;
                a->plane(0)[dst] = blank ? ' ' : a->plane(0)[src];
                a->plane(1)[dst] = blank ? attribute : a->plane(1)[src];
            }
        }
    }
    a->note_change();
}

void state_information(CpuRegisters& r, std::span<uint8_t> buffer) {
    if (!is_vga() || buffer.size() < state_information_size || !bios.mode) return;
    std::fill_n(buffer.begin(), state_information_size, 0);
    const ModeSetup& m = *bios.mode;
    buffer[0x04] = m.mode;
    buffer[0x05] = m.columns;
    buffer[0x22] = m.rows;
    buffer[0x23] = m.character_height;
    buffer[state_colour_count] = low_byte(m.colours);
    buffer[state_colour_count + 1] = high_byte(m.colours);
    buffer[0x29] = 1;
    r.ax = make_word(high_byte(r.ax), video_bios_function::state_information);
}

void palette_function(CpuRegisters& r, std::span<uint8_t> buffer) {
    EgaVga* a = video_adapter();
    if (!a) return;
    switch (low_byte(r.ax)) {
    case video_bios_function::palette_set_register:
        if (low_byte(r.bx) < vga::ac_register_count) a->attribute().regs[low_byte(r.bx)] = high_byte(r.bx);
        break;
    case video_bios_function::palette_set_all:
        if (buffer.size() >= 17) {
            std::copy_n(buffer.begin(), 16, a->attribute().regs.begin());
            a->attribute().regs[vga::ac_overscan] = buffer[16];
        }
        break;
    case video_bios_function::palette_set_dac_block:
        if (!a->has_dac()) return;
        for (std::size_t i = 0; i < r.cx && 3 * i + 2 < buffer.size(); ++i) {
            auto& e = a->dac().entries[(r.bx + i) & 0xFF];
            for (std::size_t c = 0; c < 3; ++c) e[c] = buffer[3 * i + c] & 0x3F;
        }
        break;
    default: return;
    }
    a->note_change();
}

void alternate_select(CpuRegisters& r) {
    EgaVga* a = video_adapter();
    if (!a || !is_vga()) return;  // these two are VGA functions; the EGA BIOS leaves them alone
    const bool off = low_byte(r.ax) == 1;
    switch (low_byte(r.bx)) {
    case video_bios_function::select_default_palette_loading: bios.no_default_palette = off; break;
    case video_bios_function::select_video_refresh: {
        uint8_t& clocking = a->sequencer().regs[vga::seq_clocking_mode];
        clocking = off ? (clocking | vga::clocking_screen_off) : (clocking & ~vga::clocking_screen_off);
        a->note_change();
        break;
    }
    default: return;
    }
    r.ax = make_word(high_byte(r.ax), video_bios_function::supported);
}

}  // namespace

void start_video_bios(std::optional<uint8_t> start_mode) {
    bios = BiosState{};
    if (!has_ega_bios()) return;
    set_mode(start_mode ? *start_mode : (machine_settings().video == VideoAdapter::hercules ? 0x07 : 0x03));
}

void stop_video_bios() { bios = BiosState{}; }

void video_bios(CpuRegisters& r, std::span<uint8_t> buffer) {
    if (!has_ega_bios()) return;  // the CGA's BIOS knows none of these and changes nothing
    EgaVga* a = video_adapter();
    const ModeSetup* m = bios.mode;
    switch (high_byte(r.ax)) {
    case video_bios_function::set_mode: set_mode(low_byte(r.ax)); break;
    case video_bios_function::set_cursor_shape: bios.cursor_shape = r.cx; break;
    case video_bios_function::set_cursor_position:
        bios.cursor_row = high_byte(r.dx);
        bios.cursor_column = low_byte(r.dx);
        break;
    case video_bios_function::get_cursor:
        r.cx = bios.cursor_shape;
        r.dx = make_word(bios.cursor_row, bios.cursor_column);
        break;
    case video_bios_function::scroll_up: scroll_up(r); break;
    case video_bios_function::read_character:
        // In a graphics mode no character is recognised: character and attribute 0.
        if (a && m && !m->graphics) {
            // Odd/even addressing: the character in plane 0, its attribute in plane 1.
            const std::size_t cell = static_cast<std::size_t>(bios.cursor_row * m->columns + bios.cursor_column) * 2;
            r.ax = make_word(a->plane(1)[cell], a->plane(0)[cell]);
        } else {
            r.ax = 0;
        }
        break;
    case video_bios_function::get_mode:
        if (m) {
            r.ax = make_word(m->columns, static_cast<uint8_t>(m->mode | (bios.kept_memory ? 0x80 : 0)));
            r.bx = make_word(0, low_byte(r.bx));
        }
        break;
    case video_bios_function::palette: palette_function(r, buffer); break;
    case video_bios_function::character_generator:
        if (low_byte(r.ax) == video_bios_function::font_information && m) {
            r.cx = m->character_height;
            r.dx = make_word(high_byte(r.dx), static_cast<uint8_t>(m->rows - 1));
        }
        break;
    case video_bios_function::alternate_select: alternate_select(r); break;
    case video_bios_function::state_information:
        if (low_byte(r.ax) == 0) state_information(r, buffer);
        break;
    default: break;
    }
}

uint8_t bios_data_byte(uint16_t offset) {
    if (!has_ega_bios()) {
        // A CGA: colour text at 0x3D4, and no EGA information.
        return offset == bios_data::crtc_port ? 0xD4 : offset == bios_data::crtc_port + 1 ? 0x03 : 0;
    }
    const ModeSetup* m = bios.mode;
    const EgaVga* a = video_adapter();
    const uint16_t crtc = a ? a->crtc_index_port() : port::vga::crtc_colour_index;
    switch (offset) {
    case bios_data::video_mode: return m ? m->mode : 0;
    case bios_data::columns: return m ? m->columns : 0;
    case bios_data::columns + 1: return 0;
    case bios_data::cursor_shape: return low_byte(bios.cursor_shape);
    case bios_data::cursor_shape + 1: return high_byte(bios.cursor_shape);
    case bios_data::crtc_port: return low_byte(crtc);
    case bios_data::crtc_port + 1: return high_byte(crtc);
    case bios_data::rows_minus_one: return m ? static_cast<uint8_t>(m->rows - 1) : 0;
    case bios_data::character_height: return m ? m->character_height : 0;
    case bios_data::character_height + 1: return 0;
    case bios_data::ega_info: {
        uint8_t info = ega_info::memory_256k;
        if (machine_settings().video == VideoAdapter::hercules) info |= ega_info::mono_monitor;
        if (bios.kept_memory) info |= ega_info::keep_memory;
        return info;
    }
    case bios_data::vga_control: return bios.no_default_palette ? vga_control::no_default_palette : 0;
    default: return 0;
    }
}

uint16_t bios_data_word(uint16_t offset) {
    return make_word(bios_data_byte(static_cast<uint16_t>(offset + 1)), bios_data_byte(offset));
}

}  // namespace platform
