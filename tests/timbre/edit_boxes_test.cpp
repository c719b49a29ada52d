/*
 * These tests run the timbre edit boxes against scripted keys and check the bytes they leave in
 * current_timbre, the pixels they draw, and the shell's modified mark and help context. A box
 * takes its input from the queued script, so each test starts a screen, fills current_timbre and
 * calls keys() before it calls the box. The envelope and mono tests read the screen back pixel by
 * pixel, because the graph and the edit marker have no other trace. current_timbre is a global
 * shared by the tests, so each one sets the bytes it relies on.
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

class EditBoxes : public test::EditorFixture {};

// The trailing blank lets the results be joined into one script: pluses(2) gives "+ + enter ", and
// the enter moves the box on to its next field.
std::string pluses(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "+ ";
    return s + "enter ";
}

// One box with the byte positions it should visit, in walking order, which need not be ascending.
struct BoxOrder {
    const char* box;
    void (*run)();
    std::vector<int> positions;  // the order the box walks
    const char* help_tag;
};

// Field i of a box gets i + 1 pluses; the bytes then tell which field came when.
TEST_F(EditBoxes, WalkTheirFieldsInOrder) {
    const BoxOrder boxes[] = {
        {"level", timbre::level_box, {26, 27, 28}, "6>>>>>"},
        {"pitch", timbre::pitch_box, {33, 34, 35, 36, 37, 38, 39, 40, 41}, "8>>>>>"},
        {"vibrato", timbre::vibrato_box, {43, 46, 42, 47, 44, 48, 45, 49}, "9>>>>>"},
    };
    for (const BoxOrder& b : boxes) {
        start_screen(VideoAdapter::vga);
        // Every field starts at its minimum so that there is room to count upwards. The ninth
        // pitch field gets nine pluses, and a field starting near its maximum would stop early and
        // spoil the count.
        current_timbre = {};
        for (const auto& f : timbre::fields)
            current_timbre[static_cast<std::size_t>(f.position)] = static_cast<uint8_t>(f.min);
        // Only differences from this copy are compared, so the test needs no list of the minimums.
        const timbre::TimbreData before = current_timbre;
        std::string script;
        for (std::size_t i = 0; i < b.positions.size(); ++i) script += pluses(static_cast<int>(i) + 1);
        keys(script);
        // Cleared so that the '*' checked below has to come from this box and not from the one
        // before.
        shell::modified_mark = 0;
        b.run();
        EXPECT_TRUE(all_keys_taken()) << b.box;
        EXPECT_EQ(shell::modified_mark, '*') << b.box;
        EXPECT_STREQ(shell::help_context, b.help_tag) << b.box;
        for (std::size_t i = 0; i < b.positions.size(); ++i) {
            const auto p = static_cast<std::size_t>(b.positions[i]);
            // A field visited in the wrong turn shows the wrong rise. In the vibrato box position
            // 43 must rise by 1, 46 by 2 and 42 by 3.
            EXPECT_EQ(current_timbre[p] - before[p], static_cast<int>(i) + 1) << b.box << " position " << p;
        }
    }
}

// One field's start value and the keys given to it. The start may lie outside the field's range,
// which shows that a step checks only the limit in its own direction.
struct LimitCase {
    int position;
    uint8_t start;
    const char* keys;
    uint8_t expected;
};

// Level box fields: level 0..127, velocity and aftertouch 1..15.
TEST_F(EditBoxes, StepWithinTheLimitsWithoutWrapping) {
    // A value at or above the maximum refuses +, and one at or below the minimum refuses -, but a
    // step back towards the range works from outside it: 200 goes to 199 and 0 goes to 1. Nothing
    // is clamped to the nearest limit. In the last row Esc does not leave the box either, since
    // the script still needs its enter.
    const LimitCase cases[] = {
        {pos::level, 127, "+ + enter", 127},
        {pos::level, 0, "- enter", 0},
        {pos::level, 0, "+ enter", 1},
        {pos::velocity_sens, 15, "+ enter", 15},
        {pos::velocity_sens, 15, "- enter", 14},
        {pos::velocity_sens, 0, "- enter", 0},  // below the range: not lowered
        {pos::velocity_sens, 0, "+ enter", 1},  // and raised into it
        {pos::level_after_sens, 200, "+ enter", 200},
        {pos::level_after_sens, 200, "- enter", 199},
        {pos::level, 5, "x esc f2 enter", 5},  // other keys change nothing
    };
    for (const LimitCase& c : cases) {
        start_screen(VideoAdapter::vga);
        current_timbre = {};
        // The three fields first get values inside their ranges, then the tested one is
        // overwritten. Doing it the other way round would lose the case's start value.
        current_timbre[pos::level] = 10;
        current_timbre[pos::velocity_sens] = 8;
        current_timbre[pos::level_after_sens] = 8;
        current_timbre[static_cast<std::size_t>(c.position)] = c.start;
        std::string script;
        // The order here has to match the order in which the box walks its fields. Each field uses
        // up exactly one enter, so the velocity case "- enter" becomes "enter - enter enter".
        for (int p : {pos::level, pos::velocity_sens, pos::level_after_sens})
            script += p == c.position ? std::string(c.keys) + " " : "enter ";
        keys(script);
        timbre::level_box();
        EXPECT_EQ(current_timbre[static_cast<std::size_t>(c.position)], c.expected)
            << "position " << c.position << " from " << int(c.start) << " keys " << c.keys;
    }
}

// The bracketed keys arrive as one group. Four pluses move the level a single step, from 10 to 11,
// and the final check shows that the other three do not stay queued.
TEST_F(EditBoxes, KeysTypedWhileBusyCountAsOneStep) {
    start_screen(VideoAdapter::vga);
    current_timbre[pos::level] = 10;
    current_timbre[pos::velocity_sens] = 8;
    current_timbre[pos::level_after_sens] = 8;
    keys("[+ + + +] enter enter enter");
    timbre::level_box();
    EXPECT_EQ(current_timbre[pos::level], 11);
    EXPECT_TRUE(all_keys_taken());
}

// Inner viewport of the graph: (421, 90)-(613, 204); the curve is red (4).
constexpr int inner_left = 421, inner_top = 90, inner_bottom = 204;
bool red_at(int x, int y) { return platform::getpixel(x, y) == 4; }

// Each value step is 7 pixels high, with value 8 at 60 pixels below the inner top. Value 15
// therefore lies 7 * 7 = 49 pixels higher, and value 0 at 60 + 56 = 116, just below the inner
// bottom at 114. The last point is at x 152, so the column after it must stay free of red.
TEST_F(EditBoxes, EnvelopeGraphFollowsThePoints) {
    start_screen(VideoAdapter::vga);
    for (int p = pos::env_attack; p <= pos::env_release; ++p) current_timbre[static_cast<std::size_t>(p)] = 8;
    timbre::draw_envelope_graph();
    for (int x : {0, 38, 76, 114, 152}) EXPECT_TRUE(red_at(inner_left + x, inner_top + 60)) << "x " << x;
    EXPECT_FALSE(red_at(inner_left + 153, inner_top + 60));

    // The second drawing goes over the first without a new screen, so it must clear the old curve
    // itself.
    for (int p = pos::env_attack; p <= pos::env_release; ++p) current_timbre[static_cast<std::size_t>(p)] = 15;
    timbre::draw_envelope_graph();
    for (int x : {38, 76, 114, 152}) EXPECT_TRUE(red_at(inner_left + x, inner_top + 60 - 49)) << "x " << x;
    EXPECT_FALSE(red_at(inner_left + 76, inner_top + 60));  // the old curve is gone

    // A zero point lies below the inner viewport: the line is cut at its bottom edge.
    current_timbre = {};
    timbre::draw_envelope_graph();
    // The column where the falling line meets the edge depends on its slope, so one red pixel
    // anywhere up to the first point at x 38 is enough. The row below the edge must stay clear
    // over the whole width.
    bool on_bottom_edge = false;
    for (int x = inner_left; x <= inner_left + 38; ++x) on_bottom_edge |= red_at(x, inner_bottom);
    EXPECT_TRUE(on_bottom_edge);
    for (int x = inner_left; x <= inner_left + 152; ++x) EXPECT_FALSE(red_at(x, inner_bottom + 1)) << "x " << x;
}

TEST_F(EditBoxes, EnvelopeBoxRedrawsOnPlusMinusAndEnterOnly) {
    start_screen(VideoAdapter::vga);
    for (int p = pos::env_attack; p <= pos::env_release; ++p) current_timbre[static_cast<std::size_t>(p)] = 8;
    timbre::draw_envelope_graph();
    // + on A: the first point one grid line higher; x at A changes nothing.
    keys("+ x enter enter enter enter");
    timbre::envelope_box();
    // The attack goes from 8 to 9, which lifts its point at x 38 by one step, from 60 to 53 pixels
    // below the inner top.
    EXPECT_EQ(current_timbre[pos::env_attack], 9);
    EXPECT_TRUE(red_at(inner_left + 38, inner_top + 60 - 7));
    EXPECT_EQ(current_timbre[pos::env_decay], 8);
    // The marker (character 25) is gone from all four places afterwards.
    for (int x : {460, 500, 540, 580})
        for (int dx = 0; dx < 8; ++dx)
            for (int dy = 0; dy < 8; ++dy) EXPECT_EQ(platform::getpixel(x + dx, 40 + dy), 0u) << "marker at " << x;
}

// Counts the pixels of one 8 by 8 cell that are not background, whatever their colour, so the same
// check serves mono and colour screens.
int lit_pixels(int x, int y) {
    int lit = 0;
    for (int dx = 0; dx < 8; ++dx)
        for (int dy = 0; dy < 8; ++dy) lit += platform::getpixel(x + dx, y + dy) != 0;
    return lit;
}

// The marker exists only while the box waits for a key, so it cannot be seen after the call. The
// on_key_wait hook samples the cell at each wait instead: sample 0 is taken in the level field,
// sample 1 in the field after it.
TEST_F(EditBoxes, MonoModeMarksTheFieldBeingEdited) {
    struct Case {
        VideoAdapter adapter;
        bool marked;
    };
    for (const Case c : {Case{VideoAdapter::hercules, true}, Case{VideoAdapter::vga, false}}) {
        start_screen(c.adapter);
        current_timbre[pos::level] = 10;
        current_timbre[pos::velocity_sens] = 8;
        current_timbre[pos::level_after_sens] = 8;
        // One cell (8 unscaled pixels) left of the level field.
        const int x = shell::screen_x(165) - 8, y = shell::screen_y(93);
        // Whatever the empty screen shows in this cell is the baseline for the later counts.
        const int before = lit_pixels(x, y);
        std::vector<int> while_editing;
        on_key_wait = [&] { while_editing.push_back(lit_pixels(x, y)); };
        keys("enter enter enter");
        timbre::level_box();
        // This has to stop the test on failure, because the lines below index the samples. Three
        // fields with one enter each give three waits.
        ASSERT_EQ(while_editing.size(), 3u);
        if (c.marked) EXPECT_GT(while_editing[0], 0) << "no marker while the level is edited";
        else EXPECT_EQ(while_editing[0], before) << "colour mode draws no marker";
        EXPECT_EQ(while_editing[1], before) << "the marker stays after the field is left";
        EXPECT_EQ(lit_pixels(x, y), before);
    }
}

TEST_F(EditBoxes, NameToneBoxStoresNameCardAndTone) {
    struct Case {
        const char* card_keys;
        uint8_t card;
    };
    // The digit 3 is stored as 3, while I, i, 0, an empty entry and the unsuitable X all end as
    // card 0.
    const Case cards[] = {{"I", 0}, {"i", 0}, {"", 0}, {"0", 0}, {"X", 0}, {"3", 3}};
    for (const Case& c : cards) {
        start_screen(VideoAdapter::vga);
        current_timbre = {};
        // Files for both possible cards are present, so no case can raise the missing file
        // message. The size is that of a complete tone file: 7 header bytes and 2 * 128 entries of
        // 12 bytes, 3079 in all.
        write_file("tone0.dat", std::string(3079, 'n'));
        write_file("tone3.dat", std::string(3079, 't'));
        keys(std::string("\"piano\" enter ") + c.card_keys + " enter + + enter");
        timbre::name_tone_box();
        EXPECT_TRUE(all_keys_taken()) << c.card_keys;
        EXPECT_EQ(current_timbre[pos::tone_card], c.card) << "card entry '" << c.card_keys << "'";
        // The tone number starts at 0 and the script's two pluses raise it to 2.
        EXPECT_EQ(current_timbre[pos::tone_number], 2);
        // PIANO followed by the five spaces the line input left.
        EXPECT_STREQ(timbre::decode_timbre_name(current_timbre).data(), "PIANO     ");
        EXPECT_EQ(shell::modified_mark, '*');
        EXPECT_STREQ(shell::help_context, "5>>>>>");
        EXPECT_EQ(beeps_at(3000), 0) << "no message: the tone file is there";
    }
}

}  // namespace
