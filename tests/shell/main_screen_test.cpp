// The main screen as a headless run shows it, in both modes, and the pop-up
// boxes drawn over it: their shadow, and the screen given back when they close.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/screen_probe.h"

namespace {

using probe::Mode;
namespace rgb = test::rgb;

// The menu bar's two strings laid over each other.
constexpr std::string_view menu_titles = " ile         idi I/O         ones         ptions";
constexpr std::string_view menu_initials = "F           M               T            O";

struct Label {
    const char* text;
    int x, y;
    int colour;  // colour mode; every label is lit in mono mode
};

// A sample of each group of texts, at their design positions.
const std::vector<Label> labels = {
    {"Timbre Name:", 12, 40, 3},        {"Tone   -                    Type:", 12, 55, 3},
    {"Bender Range Upr:", 200, 180, 3}, {"F1 = HELP", 52, 240, 4},
    {"E = Envelope box", 400, 245, 4},  {"QUODAL - Ver. 1.10", 490, 267, 4},
    {"Poly After Sens:", 300, 330, 3},  {"R", 580, 55, 3},
};

class MainScreen : public ::testing::TestWithParam<Mode> {};

TEST_P(MainScreen, ShowsMenuBarLabelsAndFrames) {
    const Mode m = GetParam();
    test::WorkFolder folder;
    probe::prepare(folder, m);
    const probe::Run r = probe::run(folder, m, "snap:main.png alt-f q", {"main"});
    ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
    ASSERT_EQ(r.snaps.size(), 1U);
    const test::Image& img = r["main"];
    ASSERT_EQ(img.width, m.mono ? 720 : 640);
    ASSERT_EQ(img.height, m.mono ? 348 : 350);

    const uint32_t bg = m.shows(0);
    const uint32_t bar = m.mono ? rgb::black : rgb::blue;
    EXPECT_EQ(img.at(m.x(390), m.y(100)), bg) << "between the boxes";

    // The titles and their initials; the strip is blue only in colour mode.
    for (std::size_t i = 0; i < menu_titles.size(); ++i) {
        const bool initial = menu_initials.size() > i && menu_initials[i] != ' ';
        const char c = initial ? menu_initials[i] : menu_titles[i];
        const uint32_t fg = m.mono ? rgb::white : (initial ? rgb::light_red : rgb::white);
        EXPECT_TRUE(probe::shows_text(img, m.x(10) + 8 * static_cast<int>(i), m.y(3), std::string(1, c), fg, bar));
    }
    // Right after start the status fields are blank.
    EXPECT_TRUE(probe::region_is(img, m.x(440), m.y(3), m.x(540) + 12 * 8 - 1, m.y(3) + 7, bar));
    if (!m.mono) {
        EXPECT_TRUE(probe::region_is(img, 0, 0, 9, 15, rgb::blue));
        EXPECT_TRUE(probe::region_is(img, 0, 11, 639, 15, rgb::blue));
    }
    EXPECT_TRUE(probe::region_is(img, 0, m.y(16), img.width - 1, m.y(16), m.mono ? rgb::white : rgb::red));
    EXPECT_EQ(img.at(m.x(300), m.y(16) + 1), bg);

    for (const Label& l : labels)
        EXPECT_TRUE(probe::shows_text(img, m.x(l.x), m.y(l.y), l.text, m.mono ? rgb::white : m.shows(l.colour), bg));

    // One pixel of each frame's edges, clear of the title bars.
    const uint32_t frame = m.mono ? rgb::white : rgb::yellow;
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{
             {3, 50}, {380, 100}, {200, 225}, {3, 300}, {635, 300}, {100, 279}, {500, 345}, {635, 100}, {400, 150}})
        EXPECT_EQ(img.at(m.x(x), m.y(y)), frame) << "frame at design (" << x << "," << y << ")";
}

INSTANTIATE_TEST_SUITE_P(BothModes, MainScreen, ::testing::Values(probe::colour, probe::mono),
                         [](const auto& p) { return std::string(p.param.mono ? "mono" : "colour"); });

TEST(MainScreenColour, HasGreyTitleBarsAndGraphAreaWithRedInitialsAndBlueTitles) {
    test::WorkFolder folder;
    folder.add_logo();
    const probe::Run r = probe::run(folder, probe::colour, "snap:main.png alt-f q", {"main"});
    ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
    const test::Image& img = r["main"];
    EXPECT_TRUE(probe::region_is(img, 140, 37, 250, 38, rgb::light_grey));
    EXPECT_TRUE(probe::region_is(img, 230, 282, 370, 283, rgb::light_grey));
    EXPECT_TRUE(probe::region_is(img, 401, 70, 634, 224, rgb::light_grey)) << "graph area";
    struct Title {
        const char* initial;
        int x, y;
        const char* rest;  // without the blank that stands under the initial
        int rest_x;
    };
    const Title titles[] = {{"N", 150, 29, "AME / TONE", 158},
                            {"L", 150, 82, "E V E L", 166},
                            {"P", 150, 139, "I T C H", 166},
                            {"V", 240, 274, "I B R A T O", 256},
                            {"E", 460, 29, "N V E L O P E", 476}};
    for (const Title& t : titles) {
        EXPECT_TRUE(probe::shows_text(img, t.x, t.y, t.initial, rgb::red, rgb::light_grey));
        EXPECT_TRUE(probe::shows_text(img, t.rest_x, t.y, t.rest, rgb::blue, rgb::light_grey));
    }
    // The frame line runs behind the bar, on its top edge.
    EXPECT_EQ(img.at(139, 33), rgb::yellow);
    EXPECT_EQ(img.at(140, 33), rgb::light_grey);
}

TEST(MainScreenMono, IsTwoColouredWithBareFramesAtHerculesPositions) {
    test::WorkFolder folder;  // no logo program: mono mode does not start it
    const probe::Run r = probe::run(folder, probe::mono, "snap:main.png alt-f q", {"main"});
    ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
    const test::Image& img = r["main"];
    for (const uint32_t c : img.rgb) ASSERT_TRUE(c == rgb::black || c == rgb::white) << probe::hex(c);

    // No title bar or title on the Name/Tone frame, whose top line is y 32.
    EXPECT_TRUE(probe::region_is(img, 157, 27, 280, 31, rgb::black));
    EXPECT_TRUE(probe::region_is(img, 157, 33, 280, 37, rgb::black));
    EXPECT_TRUE(probe::region_is(img, 157, 32, 280, 32, rgb::white));

    // The Vibrato frame runs from (3, 276) to (713, 342), with dark on both sides.
    EXPECT_TRUE(probe::region_is(img, 3, 276, 713, 276, rgb::white));
    EXPECT_TRUE(probe::region_is(img, 3, 342, 713, 342, rgb::white));
    EXPECT_TRUE(probe::region_is(img, 3, 276, 3, 342, rgb::white));
    EXPECT_TRUE(probe::region_is(img, 713, 276, 713, 342, rgb::white));
    EXPECT_TRUE(probe::region_is(img, 0, 275, 719, 275, rgb::black));
    EXPECT_TRUE(probe::region_is(img, 0, 343, 719, 347, rgb::black));
    EXPECT_TRUE(probe::region_is(img, 714, 276, 719, 342, rgb::black));
    EXPECT_TRUE(probe::region_is(img, 4, 277, 712, 278, rgb::black));
}

// A box and its shadow: where they lie, the face, the border, the dots.
struct BoxGeometry {
    Mode mode;
    int left, top, right, bottom;     // the box on the screen
    int shadow_left, shadow_top;      // the shadow's near corner...
    int shadow_right, shadow_bottom;  // ...and its far one
};

void PrintTo(const BoxGeometry& b, std::ostream* os) { *os << b.mode.video; }

class PopupBox : public ::testing::TestWithParam<BoxGeometry> {};

// The File menu box, (0, 16)-(110, 150) in design coordinates.
TEST_P(PopupBox, DrawsFaceBorderAndDottedShadowOverTheScreenAndGivesItBack) {
    const BoxGeometry b = GetParam();
    const Mode m = b.mode;
    test::WorkFolder folder;
    probe::prepare(folder, m);
    const probe::Run r = probe::run(folder, m, "snap:before.png alt-f snap:open.png esc snap:after.png alt-f q",
                                    {"before", "open", "after"});
    ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
    ASSERT_EQ(r.snaps.size(), 3U);
    const test::Image& before = r["before"];
    const test::Image& open = r["open"];

    const uint32_t face = m.face(1), border = m.box_text();
    const uint32_t dot = m.mono ? rgb::white : rgb::dark_grey;
    const uint32_t gap = m.mono ? rgb::black : rgb::cyan;
    int wrong = 0;
    for (int y = 0; y < open.height && wrong < 5; ++y)
        for (int x = 0; x < open.width && wrong < 5; ++x) {
            const bool in_box = x >= b.left && x <= b.right && y >= b.top && y <= b.bottom;
            const bool on_border = in_box && (x == b.left || x == b.right || y == b.top || y == b.bottom);
            const bool in_shadow =
                !in_box && x >= b.shadow_left && x <= b.shadow_right && y >= b.shadow_top && y <= b.shadow_bottom;
            const uint32_t got = open.at(x, y);
            uint32_t want = before.at(x, y);
            if (on_border) want = border;
            else if (in_shadow) want = probe::interleave_bit(x, y) ? dot : gap;
            else if (in_box) {
                // The face with its items and marks.
                if (got == face || got == m.box_text() || (!m.mono && got == rgb::light_red)) continue;
                want = face;
            }
            if (got != want) {
                ++wrong;
                ADD_FAILURE() << "(" << x << "," << y << ") is " << probe::hex(got) << ", wanted " << probe::hex(want);
            }
        }
    EXPECT_EQ(open.at(m.x(60), m.y(100)), face) << "between the items";
    EXPECT_TRUE(probe::same_screen(before, r["after"]));
}

INSTANTIATE_TEST_SUITE_P(FileMenu, PopupBox,
                         ::testing::Values(BoxGeometry{probe::colour, 0, 16, 110, 150, 10, 26, 120, 160},
                                           BoxGeometry{probe::mono, 0, 15, 123, 148, 11, 24, 134, 157}),
                         [](const auto& p) { return std::string(p.param.mode.mono ? "mono" : "colour"); });

}  // namespace
