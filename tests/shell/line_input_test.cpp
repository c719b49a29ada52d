// The line input field, run in this process: the bytes it leaves in the
// caller's text decide what later goes into library and tone files.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/video/font8x8.h"
#include "platform/video/graphics.h"
#include "platform/input/keyboard.h"
#include "platform/machine/machine.h"
#include "shell/shell.h"
#include "tests/support/editor_fixture.h"
#include "tests/support/scripted_keys.h"

namespace {

class LineInput : public test::HeadlessScreen {
protected:
    // Types each character as its key (characters without a key of their own
    // come as a key with that character code), then Enter. A field that wants
    // more keys than that fails, not hangs.
    void type(const std::string& typed) {
        ASSERT_LT(typed.size(), platform::BiosKeyboard::capacity) << "more keys than the BIOS buffer holds";
        std::vector<uint16_t> keys;
        for (const char c : typed) {
            const auto key = platform::key_for_char(c);
            keys.push_back(key ? *key : platform::make_key(0, static_cast<uint8_t>(c)));
        }
        keys.push_back(platform::make_key(platform::scan::enter, 13));
        scripted_.step(keys);
    }

    test::ScriptedKeys scripted_;
};

struct Case {
    int max_len;
    std::string typed;     // Enter follows
    std::string expected;  // the text; NULs fill the rest of dest
};

TEST_F(LineInput, LeavesTheTextAndNulPaddingOfEveryEdgeCase) {
    const std::string bs = "\b", esc = "\x1b";
    const std::vector<Case> cases = {
        {1, "", ""},
        {3, "", "  "},
        {8, "", "       "},
        {12, "", "          "},
        {13, "", "          "},
        {12, "piano", "PIANO     "},
        {8, "abc", "ABC    "},
        {3, "5", "5 "},
        {12, "abc" + bs, "AB"},
        {12, "abc" + bs + "x", "ABX       "},
        {12, "abcd" + bs + bs + "x", "ABX"},
        {1, "34", "4"},
        {12, "abcdefghijklm", "ABCDEFGHIJKM"},
        {3, "abc", "ABC"},
        {3, "abcd", "ABD"},
        {3, "abc" + bs, "AB"},
        {13, "abcdefghijklm", "ABCDEFGHIJKLM"},
        {8, bs + bs + "a", "A      "},
        {8, "ab" + esc + "c", "ABC    "},
        {8, std::string("\t\x03\x01\x1f") + esc + "q", "Q      "},
        {8,
         "\x7f\x80\xc8\xff"
         "z",
         "Z      "},
        {8, "`{@[~", "`{@[~  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("max_len " + std::to_string(c.max_len) + ", expected \"" + c.expected + "\"");
        type(c.typed);
        std::array<char, 16> dest;
        dest.fill('#');
        shell::line_input(330, 70, dest.data(), c.max_len);

        std::string want = c.expected;
        want.resize(static_cast<std::size_t>(c.max_len) + 1, '\0');
        EXPECT_EQ(std::string(dest.data(), want.size()), want);
        for (std::size_t i = want.size(); i < dest.size(); ++i) EXPECT_EQ(dest[i], '#') << "byte " << i;
        EXPECT_FALSE(platform::take_key().has_value()) << "keys left after Enter";
    }
}

// The echo: caller's colour on whatever lies above and left of the field; at
// the maximum each redraw also clears the one cell behind the field.
TEST_F(LineInput, EchoesInTheCallersColourOnTheColourAboveLeft) {
    platform::setfillstyle(1, 7);
    platform::bar(100, 50, 300, 80);
    platform::setcolor(4);
    platform::outtextxy(124, 60, "###");  // the field's last cell, the one behind it, one more
    platform::setcolor(14);
    type("ab\bcd");
    std::array<char, 4> dest{};
    shell::line_input(108, 60, dest.data(), 3);
    EXPECT_EQ(std::string(dest.data()), "ACD");
    EXPECT_EQ(platform::getcolor(), 14);

    struct Cell {
        char c;
        unsigned fg;
    };
    const Cell cells[] = {{'A', 14}, {'C', 14}, {'D', 14}, {' ', 14}, {'#', 4}};
    for (std::size_t i = 0; i < std::size(cells); ++i) {
        const auto& glyph = platform::cp437_font[static_cast<unsigned char>(cells[i].c)];
        for (int row = 0; row < 8; ++row)
            for (int col = 0; col < 8; ++col) {
                const bool set = (glyph[static_cast<std::size_t>(row)] & (0x80 >> col)) != 0;
                const int x = 108 + 8 * static_cast<int>(i) + col, y = 60 + row;
                ASSERT_EQ(platform::getpixel(x, y), set ? cells[i].fg : 7u)
                    << "cell " << i << " (" << x << "," << y << ")";
            }
    }
}

// A length the 14-byte work buffer cannot hold would write past it: the
// program ends instead, in release builds too.
using LineInputDeathTest = LineInput;

TEST_F(LineInputDeathTest, ALengthItsBufferCannotHoldEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const int max_len : {0, 14, 40}) {
        SCOPED_TRACE("max_len " + std::to_string(max_len));
        EXPECT_DEATH(
            {
                type("abc");
                char dest[64] = {};
                shell::line_input(330, 70, dest, max_len);
            },
            "line_input: max_len out of 1\\.\\.13");
    }
}

}  // namespace
