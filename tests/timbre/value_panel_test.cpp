/*
 * These tests draw the timbre value panel and compare its pixels with the same text written by the
 * shell's field writer, so they need no font data of their own. The panel takes the tone's name
 * and type from the card's tone file, which each test writes, shortens or leaves out before
 * drawing. A missing file shows up as a beep at 3000 and a message that waits for Enter, so those
 * tests queue one enter for each draw.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/video/graphics.h"
#include "shell/shell.h"
#include "tests/support/editor_fixture.h"
#include "timbre/timbre.h"
#include "timbre/timbre_data.h"

namespace {

using platform::VideoAdapter;
using timbre::current_timbre;
namespace pos = timbre::pos;

class ValuePanel : public test::EditorFixture {};

// Returns the colours of count character cells, row by row, 64 values per cell. Comparing two
// results therefore checks colour as well as shape.
std::vector<unsigned> cells(int x, int y, int count) {
    std::vector<unsigned> px;
    for (int dy = 0; dy < 8; ++dy)
        for (int dx = 0; dx < 8 * count; ++dx) px.push_back(platform::getpixel(x + dx, y + dy));
    return px;
}

// What the field shows, compared with the same text written there by the field writer.
std::vector<unsigned> as_written(int x, int y, int count, const std::string& text) {
    // The colour has to match the one the panel uses for its values, since the comparison covers
    // colours too.
    platform::setcolor(62);
    shell::field_print(count, x, y, "%s", text.c_str());
    return cells(x, y, count);
}

// Builds a full-size tone file of dots with one entry filled in; tone counts from 0. Names start
// at 7 and types at 7 + 128 * 12 = 1543, so tone 127 has its type at 3067, the last 12 bytes. Name
// and type must be exactly 12 characters long, or replace() would shift everything behind them.
std::string tone_file_with(int tone, const std::string& name, const std::string& type) {
    std::string file(3079, '.');
    file.replace(static_cast<std::size_t>(7 + 12 * tone), 12, name);
    file.replace(static_cast<std::size_t>(1543 + 12 * tone), 12, type);
    return file;
}

TEST_F(ValuePanel, ReadsToneNameAndTypeAtTheirOffsets) {
    struct Case {
        uint8_t tone_number;
        const char* name;
        const char* type;
    };
    // The first and the last tone: a wrong start offset shows in the first, a wrong entry size in
    // the last.
    for (const Case c : {Case{0, "FIRST NAME  ", "FIRST TYPE  "}, Case{127, "LAST NAME   ", "LAST TYPE   "}}) {
        start_screen(VideoAdapter::vga);
        current_timbre = {};
        current_timbre[pos::tone_number] = c.tone_number;
        write_file("tone0.dat", tone_file_with(c.tone_number, c.name, c.type));
        timbre::draw_timbre_values();
        EXPECT_EQ(beeps_at(3000), 0);
        // Both fields are read before as_written draws over the same cells; afterwards the panel's
        // own output would be gone.
        const auto name_shown = cells(120, 55, 12), type_shown = cells(280, 55, 12);
        EXPECT_EQ(name_shown, as_written(120, 55, 12, c.name)) << "tone " << int(c.tone_number);
        EXPECT_EQ(type_shown, as_written(280, 55, 12, c.type)) << "tone " << int(c.tone_number);
    }
}

TEST_F(ValuePanel, ShortFileAndNulShowWhatIsThere) {
    start_screen(VideoAdapter::vga);
    current_timbre[pos::tone_number] = 1;
    // Tone 2's name holds a NUL after "AB"; the file ends before any type.
    std::string file(7 + 24, '.');
    // The length 11 is given so that the string does not end at its NUL; with the K it makes the
    // full 12 bytes. The entry fills bytes 19 to 30, the end of the 31-byte file.
    file.replace(19, 12, std::string("AB\0CDEFGHIJ", 11) + "K");
    write_file("tone0.dat", file);
    timbre::draw_timbre_values();
    EXPECT_EQ(beeps_at(3000), 0) << "a short file is no error";
    EXPECT_EQ(cells(120, 55, 12), as_written(120, 55, 12, "AB"));
    EXPECT_EQ(cells(280, 55, 12), as_written(280, 55, 12, "            "));
}

TEST_F(ValuePanel, MissingToneFileGivesMessageFiveOncePerDrawInItsPlace) {
    start_screen(VideoAdapter::vga);
    current_timbre[pos::tone_card] = 4;  // tone4.dat is not there
    encode_timbre_name(current_timbre, "ORGAN       ");
    current_timbre[pos::level] = 100;
    // The start values are the opposite of what is expected, so both checks fail if the hook never
    // runs.
    bool name_drawn = false, level_drawn = true;
    // Runs at the moment of the beep, when the panel is only partly drawn, and so shows where in
    // the drawing order the message comes.
    on_beep = [&](unsigned) {
        // The name is already there, the level not yet.
        for (unsigned p : cells(120, 40, 5)) name_drawn |= p == 14;
        level_drawn = false;
        for (unsigned p : cells(165, 93, 3)) level_drawn |= p == 14;
    };
    // One enter for each of the two draws. The second message shows that a failed read is not
    // remembered.
    keys("enter enter");
    timbre::draw_timbre_values();
    EXPECT_EQ(beeps_at(3000), 1);
    EXPECT_TRUE(name_drawn);
    EXPECT_FALSE(level_drawn);
    timbre::draw_timbre_values();
    EXPECT_EQ(beeps_at(3000), 2);
    EXPECT_TRUE(all_keys_taken());
}

TEST_F(ValuePanel, CardBytesThatAreNoFileNameCountAsMissing) {
    start_screen(VideoAdapter::vga);
    // Card 208 gives 48 + 208 = 256, which wraps to NUL and cuts the file name to "tone". This
    // file exists to show that such a name is not opened.
    write_file("tone", "not a tone file");
    for (uint8_t card : {uint8_t{208}, uint8_t{255}}) {  // 48 + card wraps to NUL and to '/'
        current_timbre[pos::tone_card] = card;
        keys("enter");
        timbre::draw_timbre_values();
    }
    EXPECT_EQ(beeps_at(3000), 2);
}

}  // namespace
