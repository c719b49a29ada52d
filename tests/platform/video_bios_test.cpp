// The VGA's video BIOS: mode set and get, the state information with its
// colour count, font information, cursor, character and attribute, clearing a
// window, default palette loading, video refresh, DAC blocks, BIOS data.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/video/ega_vga.h"
#include "platform/machine/machine.h"
#include "platform/video/video_bios.h"
#include "tests/support/virtual_pc.h"

namespace {

using platform::CpuRegisters;
using platform::make_word;
namespace fn = platform::video_bios_function;

CpuRegisters call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0, std::span<uint8_t> buffer = {}) {
    CpuRegisters r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    platform::video_bios(r, buffer);
    return r;
}

class VgaBios : public ::testing::Test {
protected:
    test::VirtualPc pc_{test::headless_pc()};
    void SetUp() override {
        ASSERT_EQ(platform::machine_settings().video, platform::VideoAdapter::vga);
        call(make_word(fn::alternate_select, 0), fn::select_default_palette_loading);
    }
};

TEST_F(VgaBios, ModesReportThemselves) {
    struct Case {
        uint8_t mode;
        uint8_t columns, last_row;
        uint16_t colours;
        uint16_t crtc_port;
    };
    const std::vector<Case> cases = {
        {0x03, 80, 24, 16, 0x3D4}, {0x10, 80, 24, 16, 0x3D4}, {0x12, 80, 29, 16, 0x3D4},
        {0x11, 80, 29, 2, 0x3D4},  {0x07, 80, 24, 0, 0x3B4},  {0x03, 80, 24, 16, 0x3D4},
    };
    for (const Case& c : cases) {
        call(make_word(fn::set_mode, c.mode));
        const CpuRegisters mode = call(make_word(fn::get_mode, 0));
        EXPECT_EQ(mode.ax, make_word(c.columns, c.mode)) << std::hex << int(c.mode);
        const CpuRegisters font = call(make_word(fn::character_generator, fn::font_information));
        EXPECT_EQ(platform::low_byte(font.dx), c.last_row) << std::hex << int(c.mode);

        std::array<uint8_t, platform::state_information_size> info{};
        const CpuRegisters state = call(make_word(fn::state_information, 0), 0, 0, 0, info);
        EXPECT_EQ(platform::low_byte(state.ax), fn::state_information);
        EXPECT_EQ(info[platform::state_colour_count] | (info[platform::state_colour_count + 1] << 8), c.colours)
            << std::hex << int(c.mode);
        EXPECT_EQ(platform::bios_data_word(platform::bios_data::crtc_port), c.crtc_port) << std::hex << int(c.mode);
        EXPECT_EQ(platform::bios_data_byte(platform::bios_data::ega_info) & platform::ega_info::not_active, 0);
    }
}

TEST_F(VgaBios, ClearWindowCursorAndCharacterInTextMode) {
    call(make_word(fn::set_mode, 0x03));
    call(make_word(fn::set_cursor_shape, 0), 0, 0x0D0E);
    call(make_word(fn::scroll_up, 0), make_word(0x1E, 0), make_word(2, 3), make_word(4, 10));
    struct Case {
        uint8_t row, column;
        uint16_t character_and_attribute;
    };
    for (const Case c : {Case{2, 3, 0x1E20}, Case{4, 10, 0x1E20}, Case{3, 7, 0x1E20}, Case{1, 3, 0x0720},
                         Case{2, 11, 0x0720}, Case{5, 10, 0x0720}}) {
        call(make_word(fn::set_cursor_position, 0), 0, 0, make_word(c.row, c.column));
        EXPECT_EQ(call(make_word(fn::read_character, 0)).ax, c.character_and_attribute)
            << int(c.row) << "," << int(c.column);
    }
    const CpuRegisters cursor = call(make_word(fn::get_cursor, 0));
    EXPECT_EQ(cursor.cx, 0x0D0E);
    EXPECT_EQ(cursor.dx, make_word(5, 10));
}

TEST_F(VgaBios, DefaultPaletteLoadingRefreshAndDacBlocks) {
    platform::EgaVga& a = *platform::video_adapter();
    call(make_word(fn::set_mode, 0x10));
    EXPECT_EQ(a.attribute().regs[6], 0x14) << "the mode set loads the default palette";

    std::array<uint8_t, 6> block = {0x3F, 0x00, 0x01, 0x02, 0x43, 0x04};
    call(make_word(fn::palette, fn::palette_set_dac_block), 0x20, 2, 0, block);
    EXPECT_EQ(a.dac().entries[0x20], (std::array<uint8_t, 3>{0x3F, 0x00, 0x01}));
    EXPECT_EQ(a.dac().entries[0x21], (std::array<uint8_t, 3>{0x02, 0x03, 0x04}));
    a.attribute().regs[6] = 0x20;

    const CpuRegisters off = call(make_word(fn::alternate_select, 1), fn::select_default_palette_loading);
    EXPECT_EQ(platform::low_byte(off.ax), fn::supported);
    call(make_word(fn::set_mode, 0x10));
    EXPECT_EQ(a.attribute().regs[6], 0x20) << "with loading off the caller's palette stays";
    EXPECT_EQ(a.dac().entries[0x20][0], 0x3F);
    call(make_word(fn::alternate_select, 0), fn::select_default_palette_loading);
    call(make_word(fn::set_mode, 0x10));
    EXPECT_EQ(a.attribute().regs[6], 0x14);

    call(make_word(fn::alternate_select, 1), fn::select_video_refresh);
    EXPECT_TRUE(a.sequencer().screen_off());
    call(make_word(fn::alternate_select, 0), fn::select_video_refresh);
    EXPECT_FALSE(a.sequencer().screen_off());
}

}  // namespace
