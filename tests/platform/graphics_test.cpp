/*
 * Checks the graphics library by drawing on an emulated PC and comparing the whole screen with a
 * computed picture. A test starts a PC with a chosen adapter, opens a screen through initgraph,
 * draws, then copies the colour indices out and compares them with a frame built from a rule for
 * each pixel. The comparison yields text, so a failure names the first wrong pixel. What the
 * palette shows is checked apart, through RGB values. The PC, the open screen and the drawing
 * state are shared by the whole process, so the PC must be started before initgraph, and fixtures
 * close the screen after a test.
 */
#include "platform/video/graphics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/video/display.h"
#include "platform/video/font8x8.h"
#include "platform/machine/machine.h"
#include "tests/support/png_image.h"
#include "tests/support/virtual_pc.h"

namespace {

using platform::VideoAdapter;

// Colour indices of the whole screen, row by row.
struct Frame {
    // The accessors rely on pixels holding width times height entries and do no range check of
    // their own.
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;

    uint8_t at(int x, int y) const {
        // Rows follow one another without gaps: in a frame 640 wide, (5, 2) is entry 2 * 640 + 5 =
        // 1285.
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    }
    uint8_t& at(int x, int y) {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    }
};

Frame frame() {
    // The lock is held until the returned copy is built, so size and pixels belong to the same
    // picture. The copy stays as it is while later drawing changes the screen, which lets tests
    // compare before and after.
    auto lock = platform::display().lock();
    const platform::Picture& p = platform::display().picture();
    return Frame{p.width, p.height, p.pixels};
}

uint32_t rgb_at(int x, int y) {
    int width = 0, height = 0;
    // Both sizes are passed to be filled in by the call; the width is then needed to find the row.
    const std::vector<uint32_t> rgb = platform::display().rgb_copy(width, height);
    return rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
}

// The first pixel where two frames differ, as text, or "" when they are equal.
std::string first_difference(const Frame& actual, const Frame& expected) {
    // Sizes are compared first, because the loops below index both frames with the actual frame's
    // bounds. Rows are scanned from the top, so the pixel reported is the leftmost one in the
    // topmost row that differs.
    if (actual.width != expected.width || actual.height != expected.height)
        return "size " + std::to_string(actual.width) + "x" + std::to_string(actual.height);
    for (int y = 0; y < actual.height; ++y)
        for (int x = 0; x < actual.width; ++x)
            if (actual.at(x, y) != expected.at(x, y))
                return "(" + std::to_string(x) + "," + std::to_string(y) + ") is " + std::to_string(actual.at(x, y)) +
                       ", expected " + std::to_string(expected.at(x, y));
    return "";
}

// A frame of the current size where each pixel is what colour_of says.
Frame expected_frame(const std::function<uint8_t(int, int)>& colour_of) {
    // Only the size of the current screen matters here, since the loop overwrites every pixel. The
    // screen must therefore already be open in the mode under test. Coordinates given to colour_of
    // are absolute, whatever viewport is set.
    Frame f = frame();
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) f.at(x, y) = colour_of(x, y);
    return f;
}

// Both corners count as inside, and they must be ordered: with x0 greater than x1 no point
// qualifies. Tests that pass reversed corners sort them first.
bool inside(int x, int y, int x0, int y0, int x1, int y1) { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }

// The PC of a program on this adapter, in place of any before.
void start_pc_on(VideoAdapter adapter) {
    platform::PcDescription pc{.program = "test", .video = &platform::video_device};
    pc.settings.video = adapter;
    test::start_test_pc(std::move(pc));
}

void open_screen(VideoAdapter adapter) {
    start_pc_on(adapter);
    // The result of initgraph is left unread, so that callers can check it with graphresult.
    int driver = platform::driver::detect, mode = 0;
    platform::initgraph(&driver, &mode, "");
}

// The program's own start-up: EGA/VGA reopened in mode 1 (640 x 350 x 16).
void open_program_screen(VideoAdapter adapter) {
    open_screen(adapter);
    // Hercules keeps the mode that detection chose. Of the others, ega gets its own driver and
    // whatever remains gets the VGA one.
    if (adapter == VideoAdapter::hercules) return;
    int driver = adapter == VideoAdapter::ega ? platform::driver::ega : platform::driver::vga;
    int mode = 1;
    // Detection leaves a VGA at 640 x 480, so the screen is closed and opened again to get the
    // 350-line mode.
    platform::closegraph();
    platform::initgraph(&driver, &mode, "");
}

class Screen : public testing::Test {
protected:
    void open(VideoAdapter adapter = VideoAdapter::vga) {
        open_program_screen(adapter);
        // Reading the result also clears it, so a test that opens its screen here starts with
        // graphresult at ok.
        ASSERT_EQ(platform::graphresult(), platform::graph_result::ok);
    }
    // Runs even after tests that have closed the screen themselves, or never got one open, so
    // closegraph is also called with no screen.
    void TearDown() override { platform::closegraph(); }

    // Fills the whole screen solidly; restores nothing.
    static void paint_all(int colour) {
        platform::setfillstyle(platform::fill::solid, colour);
        // The corners are relative to the viewport while getmaxx and getmaxy describe the whole
        // screen. Call this before setviewport, or the fill starts at the viewport's origin
        // instead of the screen's.
        platform::bar(0, 0, platform::getmaxx(), platform::getmaxy());
    }
};

// --- Detection --------------------------------------------------------------

struct DetectCase {
    VideoAdapter adapter;
    int driver;
    int mode;
    const char* name;
    // The highest coordinates, one less than the frame's size: 719 and 347 stand for 720 x 348.
    int max_x;
    int max_y;
};

class Detection : public testing::TestWithParam<DetectCase> {
protected:
    void TearDown() override { platform::closegraph(); }
};

TEST_P(Detection, ChoosesTheAdaptersDriverAndHighestMode) {
    const DetectCase& c = GetParam();
    open_screen(c.adapter);
    EXPECT_EQ(platform::graphresult(), platform::graph_result::ok);
    EXPECT_STREQ(platform::getdrivername(), c.name);
    EXPECT_EQ(platform::getmaxx(), c.max_x);
    EXPECT_EQ(platform::getmaxy(), c.max_y);
    const Frame f = frame();
    EXPECT_EQ(f.width, c.max_x + 1);
    EXPECT_EQ(f.height, c.max_y + 1);
    platform::closegraph();
    // The driver's name lasts only as long as the screen: after closegraph it is an empty string.
    EXPECT_STREQ(platform::getdrivername(), "");
}

TEST_P(Detection, ReportsDriverAndModeThroughItsArguments) {
    const DetectCase& c = GetParam();
    // The screen is opened by hand here because open_screen keeps its driver and mode variables to
    // itself. Both are overwritten by initgraph: on VGA, detect and 0 come back as 9 and 2.
    start_pc_on(c.adapter);
    int driver = platform::driver::detect, mode = 0;
    platform::initgraph(&driver, &mode, "");
    EXPECT_EQ(driver, c.driver);
    EXPECT_EQ(mode, c.mode);
}

INSTANTIATE_TEST_SUITE_P(Adapters, Detection,
                         testing::Values(DetectCase{VideoAdapter::vga, 9, 2, "EGAVGA", 639, 479},
                                         DetectCase{VideoAdapter::ega, 3, 1, "EGAVGA", 639, 349},
                                         DetectCase{VideoAdapter::hercules, 7, 0, "HERC", 719, 347},
                                         DetectCase{VideoAdapter::cga, 1, 4, "CGA", 639, 199}),
                         [](const testing::TestParamInfo<DetectCase>& case_info) {
                             // GoogleTest puts this text into the test's name, so adapter names
                             // must differ from one another and hold only letters, digits or
                             // underscores.
                             return std::string(platform::adapter_name(case_info.param.adapter));
                         });

// Detection alone would give the VGA 480 lines, so this shows that asking for mode 1 is what makes
// the two adapters alike. Each pass closes its screen before the next adapter's PC is started.
TEST_F(Screen, ModeOneIsSixHundredFortyByThreeFiftyOnBothColourAdapters) {
    for (const VideoAdapter adapter : {VideoAdapter::vga, VideoAdapter::ega}) {
        SCOPED_TRACE(platform::adapter_name(adapter));
        open(adapter);
        EXPECT_EQ(platform::getmaxx(), 639);
        EXPECT_EQ(platform::getmaxy(), 349);
        EXPECT_STREQ(platform::getdrivername(), "EGAVGA");
        const Frame f = frame();
        EXPECT_EQ(f.width, 640);
        EXPECT_EQ(f.height, 350);
        platform::closegraph();
    }
}

TEST_F(Screen, AskingForADriverTheAdapterLacksFailsAndTheResultIsReadOnce) {
    start_pc_on(VideoAdapter::hercules);
    int driver = platform::driver::vga, mode = 1;
    platform::initgraph(&driver, &mode, "");
    // The two reads differ on purpose: the first returns the failure and clears it, the second
    // finds ok. Code that needs the result twice has to store it.
    EXPECT_NE(platform::graphresult(), platform::graph_result::ok);
    EXPECT_EQ(platform::graphresult(), platform::graph_result::ok);
    EXPECT_STREQ(platform::getdrivername(), "");
}

// --- Colours ------------------------------------------------------------------

struct FoldCase {
    // The number passed to the library, with the index a colour adapter should store for it. The
    // value for Hercules is worked out in the test.
    int colour;
    uint8_t ega_index;
};

// Drawing and fill colours alike keep only their low four bits; on Hercules
// colour 0 is dark and every other number lit.
TEST_F(Screen, ColourNumbersFoldToTheirLowFourBitsOrToLitOnHercules) {
    // 58 is 32 + 16 + 10, so it folds to 10. The case 16 tells the two rules apart: its low four
    // bits are 0, which is index 0 on VGA, yet it is not zero itself and so is lit on Hercules.
    const std::vector<FoldCase> cases = {{0, 0}, {4, 4}, {15, 15}, {16, 0}, {20, 4}, {58, 10}, {62, 14}};
    for (const VideoAdapter adapter : {VideoAdapter::vga, VideoAdapter::hercules}) {
        open(adapter);
        const bool mono = adapter == VideoAdapter::hercules;
        for (const FoldCase& c : cases) {
            SCOPED_TRACE(std::string(platform::adapter_name(adapter)) + " colour " + std::to_string(c.colour));
            const uint8_t expected = mono ? (c.colour != 0 ? 1 : 0) : c.ega_index;
            // A background no case folds to.
            paint_all(mono ? (c.colour != 0 ? 0 : 1) : 9);
            platform::setcolor(c.colour);
            platform::line(10, 10, 20, 10);
            platform::setfillstyle(platform::fill::solid, c.colour);
            platform::bar(10, 20, 12, 22);
            platform::putpixel(30, 30, c.colour);
            // A full block covers all 64 pixels of its cell, here 40 to 47 both ways, so (44, 44)
            // is certain to carry the text colour.
            platform::outtextxy(40, 40, "\xDB");
            EXPECT_EQ(frame().at(15, 10), expected) << "line";
            EXPECT_EQ(frame().at(11, 21), expected) << "bar";
            EXPECT_EQ(frame().at(30, 30), expected) << "putpixel";
            EXPECT_EQ(frame().at(44, 44), expected) << "text";
            EXPECT_EQ(static_cast<unsigned>(platform::getpixel(15, 10)), expected);
            // Folding happens on the way to the screen: after setcolor(58) getcolor still answers
            // 58, while getpixel reads back 10.
            EXPECT_EQ(platform::getcolor(), c.colour) << "the drawing colour is kept as given";
        }
        platform::closegraph();
    }
}

TEST_F(Screen, HerculesFrameHoldsOnlyDarkAndLit) {
    open(VideoAdapter::hercules);
    // Twenty bars of 30 columns take 600 of the 720. Colours from 16 up are included because
    // folding to four bits would wrongly turn 16 dark; column 485, in that bar, must be lit.
    for (int colour = 0; colour < 20; ++colour) {
        platform::setfillstyle(platform::fill::solid, colour);
        platform::bar(colour * 30, 0, colour * 30 + 29, 100);
    }
    const Frame f = frame();
    EXPECT_TRUE(std::all_of(f.pixels.begin(), f.pixels.end(), [](uint8_t v) { return v <= 1; }));
    EXPECT_EQ(f.at(5, 50), 0);
    EXPECT_EQ(f.at(35, 50), 1);
    EXPECT_EQ(f.at(16 * 30 + 5, 50), 1);
}

TEST_F(Screen, DefaultPaletteShowsTheStandardColours) {
    open();
    const std::vector<uint32_t> expected = {
        test::rgb::black,     test::rgb::blue,          test::rgb::green,       test::rgb::cyan,
        test::rgb::red,       test::rgb::magenta,       test::rgb::brown,       test::rgb::light_grey,
        test::rgb::dark_grey, test::rgb::light_blue,    test::rgb::light_green, test::rgb::light_cyan,
        test::rgb::light_red, test::rgb::light_magenta, test::rgb::yellow,      test::rgb::white};
    for (int colour = 0; colour < 16; ++colour) {
        platform::setfillstyle(platform::fill::solid, colour);
        platform::bar(colour * 10, 0, colour * 10 + 9, 9);
    }
    // Samples the middle of each ten-pixel bar: entry 3 is read at column 35, inside 30 to 39.
    for (int colour = 0; colour < 16; ++colour)
        EXPECT_EQ(rgb_at(colour * 10 + 5, 5), expected[static_cast<std::size_t>(colour)]) << "entry " << colour;
}

// The main screen's change: background shows cyan, colour 3 black.
TEST_F(Screen, SetPaletteChangesWhatIsShownButNotTheIndices) {
    open();
    platform::setfillstyle(platform::fill::solid, 3);
    platform::bar(100, 100, 109, 109);
    const Frame before = frame();
    // The second argument is a colour value, not another entry to look up. Entry 0 already shows
    // cyan when entry 3 is set to 0, yet entry 3 turns black.
    platform::setpalette(0, 3);
    platform::setpalette(3, 0);
    // The bar was drawn before the palette changed and takes on the new colour without being
    // redrawn, while its stored index stays 3.
    EXPECT_EQ(first_difference(frame(), before), "");
    EXPECT_EQ(rgb_at(0, 0), test::rgb::cyan);
    EXPECT_EQ(rgb_at(105, 105), test::rgb::black);
    platform::setpalette(5, 0x3E);
    platform::setfillstyle(platform::fill::solid, 5);
    platform::bar(0, 0, 0, 0);
    EXPECT_EQ(rgb_at(0, 0), test::rgb::yellow);
}

TEST_F(Screen, HerculesIgnoresPaletteAndBackgroundChanges) {
    open(VideoAdapter::hercules);
    platform::setfillstyle(platform::fill::solid, 1);
    platform::bar(0, 0, 9, 9);
    // Taken after drawing, so that the later comparison covers only the three calls that must have
    // no effect. The RGB checks add that lit still shows white and dark still shows black.
    const Frame before = frame();
    platform::setpalette(0, 0x3F);
    platform::setpalette(1, 0);
    platform::setbkcolor(1);
    EXPECT_EQ(first_difference(frame(), before), "");
    EXPECT_EQ(rgb_at(5, 5), test::rgb::white);
    EXPECT_EQ(rgb_at(50, 50), test::rgb::black);
}

// --- Fills --------------------------------------------------------------------

struct PatternCase {
    const char* name;
    int view_left, view_top;  // viewport origin
    // Corners as passed to bar, relative to the viewport and in either order.
    int left, top, right, bottom;
};

// Pattern 9 lies on a grid fixed to the screen: rows of 0xCC and 0x33, the
// top bit the leftmost pixel; clear bits take the background index 0.
TEST_F(Screen, InterleavePatternIsFixedToTheScreen) {
    const std::vector<PatternCase> cases = {
        {"even corner", 0, 0, 16, 8, 47, 31},
        {"odd corner", 0, 0, 3, 5, 40, 30},
        {"reversed odd corners", 0, 0, 40, 30, 3, 5},
        {"inside an odd viewport", 5, 3, 2, 2, 30, 20},
    };
    for (const PatternCase& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        // 7 is neither the fill colour 12 nor the background 0, so pixels outside the bar can be
        // told from the pattern's clear bits.
        paint_all(7);
        platform::setviewport(c.view_left, c.view_top, 639, 349, 1);
        platform::setfillstyle(platform::fill::interleave, 12);
        platform::bar(c.left, c.top, c.right, c.bottom);
        // Turns the corners into ordered screen coordinates. With the viewport at (5, 3), the bar
        // from (2, 2) to (30, 20) covers columns 7 to 35 and rows 5 to 23.
        const int x0 = c.view_left + std::min(c.left, c.right), x1 = c.view_left + std::max(c.left, c.right);
        const int y0 = c.view_top + std::min(c.top, c.bottom), y1 = c.view_top + std::max(c.top, c.bottom);
        // 0xCC sets columns 0, 1 of each four; 0x33 columns 2, 3.
        const Frame expected = expected_frame([&](int x, int y) -> uint8_t {
            if (!inside(x, y, x0, y0, x1, y1)) return 7;
            // Uses screen coordinates only, so neither the bar's corner nor the viewport shifts
            // the pattern. At (8, 2), 8 / 2 = 4 is even like the row, giving 12; at (10, 2), 5 is
            // odd, giving 0.
            return (x / 2) % 2 == y % 2 ? 12 : 0;
        });
        EXPECT_EQ(first_difference(frame(), expected), "");
        platform::closegraph();
    }
}

TEST_F(Screen, InterleaveRowsReadAsTheirBytes) {
    open();
    platform::setfillstyle(platform::fill::interleave, 1);
    // Starts at an odd column yet spans columns 8 to 15 in full, so one whole byte of the pattern
    // can be read from an odd and an even row.
    platform::bar(1, 1, 17, 2);
    const Frame f = frame();
    std::string even_row, odd_row;
    for (int x = 8; x < 16; ++x) {
        even_row += f.at(x, 2) ? '#' : '.';
        odd_row += f.at(x, 1) ? '#' : '.';
    }
    EXPECT_EQ(even_row, "##..##..");  // 0xCC
    EXPECT_EQ(odd_row, "..##..##");   // 0x33
}

TEST_F(Screen, EmptyFillUsesTheBackgroundIndexWhateverTheFillColour) {
    open();
    // A ground other than 0 is needed: on a fresh screen an empty fill would leave nothing to see.
    paint_all(6);
    platform::setfillstyle(platform::fill::empty, 14);
    platform::bar(10, 10, 19, 19);
    const Frame expected = expected_frame([](int x, int y) -> uint8_t { return inside(x, y, 10, 10, 19, 19) ? 0 : 6; });
    EXPECT_EQ(first_difference(frame(), expected), "");
}

struct BarCase {
    // Corners exactly as passed, so right may be less than left and bottom less than top.
    int left, top, right, bottom;
};

TEST_F(Screen, BarIncludesBothCornersGivenInAnyOrder) {
    // The first four name the same box by each pair of opposite corners; the last has both corners
    // on one pixel, which must still be drawn.
    const std::vector<BarCase> cases = {
        {10, 20, 30, 40}, {30, 40, 10, 20}, {30, 20, 10, 40}, {10, 40, 30, 20}, {7, 9, 7, 9}};
    for (const BarCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.left) + "," + std::to_string(c.top) + " - " + std::to_string(c.right) + "," +
                     std::to_string(c.bottom));
        open();
        platform::setfillstyle(platform::fill::solid, 13);
        platform::bar(c.left, c.top, c.right, c.bottom);
        const int x0 = std::min(c.left, c.right), x1 = std::max(c.left, c.right);
        const int y0 = std::min(c.top, c.bottom), y1 = std::max(c.top, c.bottom);
        const Frame expected =
            expected_frame([&](int x, int y) -> uint8_t { return inside(x, y, x0, y0, x1, y1) ? 13 : 0; });
        EXPECT_EQ(first_difference(frame(), expected), "");
        platform::closegraph();
    }
}

TEST_F(Screen, Bar3dFillsThenOutlinesInTheDrawingColour) {
    for (const BarCase& c : std::vector<BarCase>{{10, 10, 30, 20}, {30, 20, 10, 10}}) {
        open();
        platform::setfillstyle(platform::fill::solid, 4);
        platform::setcolor(14);
        // With no depth and no top, only the front face remains. The outline has to come after the
        // fill, which would otherwise cover it: the edge is 14 and the inside, from (11, 11) to
        // (29, 19), is 4.
        platform::bar3d(c.left, c.top, c.right, c.bottom, 0, 0);
        const Frame expected = expected_frame([](int x, int y) -> uint8_t {
            if (!inside(x, y, 10, 10, 30, 20)) return 0;
            return inside(x, y, 11, 11, 29, 19) ? 4 : 14;
        });
        EXPECT_EQ(first_difference(frame(), expected), "");
        platform::closegraph();
    }
}

// --- Lines --------------------------------------------------------------------

TEST_F(Screen, LinesIncludeBothEndpoints) {
    open();
    platform::setcolor(10);
    platform::line(5, 5, 20, 5);
    // Drawn upwards, so the end that is reached last is the one with the smaller coordinate.
    platform::line(30, 40, 30, 25);
    platform::line(50, 50, 60, 60);
    const Frame expected = expected_frame([](int x, int y) -> uint8_t {
        const bool on =
            (y == 5 && x >= 5 && x <= 20) || (x == 30 && y >= 25 && y <= 40) || (x >= 50 && x <= 60 && y == x);
        return on ? 10 : 0;
    });
    EXPECT_EQ(first_difference(frame(), expected), "");
}

TEST_F(Screen, RectangleIsAOnePixelOutlineLeavingTheInside) {
    open();
    // The ground is painted so that a rectangle that cleared or filled its inside would show.
    paint_all(2);
    platform::setcolor(11);
    platform::rectangle(10, 10, 20, 15);
    const Frame expected = expected_frame([](int x, int y) -> uint8_t {
        if (!inside(x, y, 10, 10, 20, 15)) return 2;
        return inside(x, y, 11, 11, 19, 14) ? 2 : 11;
    });
    EXPECT_EQ(first_difference(frame(), expected), "");
}

TEST_F(Screen, LinetoDrawsFromTheCurrentPositionAndMovesIt) {
    open();
    platform::setcolor(9);
    platform::moveto(1, 1);
    platform::lineto(8, 1);
    // Continues from (8, 1), where the first lineto ended; the corner belongs to both lines.
    platform::lineto(8, 6);
    EXPECT_EQ(platform::getx(), 8);
    EXPECT_EQ(platform::gety(), 6);
    const Frame expected = expected_frame(
        [](int x, int y) -> uint8_t { return (y == 1 && x >= 1 && x <= 8) || (x == 8 && y >= 1 && y <= 6) ? 9 : 0; });
    EXPECT_EQ(first_difference(frame(), expected), "");
}

// --- Viewport -----------------------------------------------------------------

class Viewport : public Screen {
protected:
    // The ground is painted while coordinates still cover the whole screen, and only then is the
    // viewport set. It is 100 x 100 with both corners included: (0, 0) is screen (100, 50) and
    // (99, 99) is (199, 149). Tests recognise untouched pixels by their 7.
    void SetUp() override {
        open();
        paint_all(7);
        platform::setviewport(100, 50, 199, 149, 1);
    }
};

TEST_F(Viewport, CoordinatesAreRelativeAndDrawingIsClippedAtItsEdges) {
    platform::setcolor(12);
    platform::line(99, 0, 99, 99);    // the right edge: drawn
    platform::line(100, 0, 100, 99);  // one past: not drawn
    platform::line(0, -1, 99, -1);    // one above: not drawn
    platform::line(0, 99, 99, 99);    // the bottom edge: drawn
    platform::setfillstyle(platform::fill::solid, 3);
    platform::bar(-20, -20, 10, 10);  // clipped to the top-left corner
    const Frame expected = expected_frame([](int x, int y) -> uint8_t {
        // The bar would cover screen columns 80 to 110 and rows 30 to 60; clipping leaves it from
        // (100, 50) to (110, 60).
        if (inside(x, y, 100, 50, 110, 60)) return 3;
        if (x == 199 && y >= 50 && y <= 149) return 12;
        if (y == 149 && x >= 100 && x <= 199) return 12;
        return 7;
    });
    EXPECT_EQ(first_difference(frame(), expected), "");
}

TEST_F(Viewport, TextIsClippedToo) {
    platform::setcolor(1);
    // The first block would cover screen columns 196 to 203 and rows 46 to 53, of which a 4 x 4
    // corner lies in the viewport. The second starts at column 204, wholly outside.
    platform::outtextxy(96, -4, "\xDB\xDB");
    const Frame expected =
        expected_frame([](int x, int y) -> uint8_t { return inside(x, y, 196, 50, 199, 53) ? 1 : 7; });
    EXPECT_EQ(first_difference(frame(), expected), "");
}

TEST_F(Viewport, ClearViewportFillsItWithTheBackgroundAndHomesThePosition) {
    platform::moveto(30, 40);
    platform::clearviewport();
    EXPECT_EQ(platform::getx(), 0);
    EXPECT_EQ(platform::gety(), 0);
    const Frame expected =
        expected_frame([](int x, int y) -> uint8_t { return inside(x, y, 100, 50, 199, 149) ? 0 : 7; });
    EXPECT_EQ(first_difference(frame(), expected), "");
    platform::setcolor(5);
    // Draws without a moveto, so the line shows where clearviewport left the position: from screen
    // (100, 50) to (103, 50).
    platform::lineto(3, 0);
    EXPECT_EQ(frame().at(100, 50), 5) << "lineto starts at the viewport's origin";
    EXPECT_EQ(frame().at(103, 50), 5);
}

TEST_F(Viewport, GetpixelReadsRelativeToTheViewport) {
    platform::putpixel(0, 0, 4);
    platform::putpixel(99, 99, 13);
    // The frame is read in screen coordinates and getpixel in the viewport's, so an offset missing
    // from both putpixel and getpixel would still be noticed.
    EXPECT_EQ(frame().at(100, 50), 4);
    EXPECT_EQ(frame().at(199, 149), 13);
    EXPECT_EQ(platform::getpixel(0, 0), 4u);
    EXPECT_EQ(platform::getpixel(99, 99), 13u);
    EXPECT_EQ(platform::getpixel(1, 1), 7u);
}

TEST_F(Viewport, WithoutClippingDrawingReachesPastIt) {
    platform::setviewport(100, 50, 199, 149, 0);
    platform::setcolor(12);
    // The origin still applies with clipping off: columns 90 to 110 become 190 to 210, crossing
    // the right edge at 199.
    platform::line(90, 10, 110, 10);
    EXPECT_EQ(frame().at(190, 60), 12);
    EXPECT_EQ(frame().at(210, 60), 12);
}

TEST_F(Viewport, WholeScreenViewportRestoresAbsoluteCoordinates) {
    platform::setviewport(0, 0, platform::getmaxx(), platform::getmaxy(), 1);
    platform::putpixel(639, 349, 1);
    EXPECT_EQ(frame().at(639, 349), 1);
    EXPECT_EQ(platform::getpixel(639, 349), 1u);
}

// --- Images -------------------------------------------------------------------

// Every pixel its own colour, so moved or swapped pixels show.
void draw_test_picture() {
    // Neighbours differ by 3 or 4 across and by 5 down, modulo 16, so a shift by one pixel shows.
    // On Hercules only sums divisible by 16 are dark. The 200 x 120 area has to contain the
    // rectangles that the image tests save.
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 200; ++x) platform::putpixel(x, y, (x * 3 + y * 5 + x / 7) % 16);
}

std::vector<uint8_t> save_image(int left, int top, int right, int bottom) {
    // The size must be asked for with the same corners that getimage gets, since getimage is told
    // nothing about the buffer's length.
    std::vector<uint8_t> buffer(platform::imagesize(left, top, right, bottom));
    platform::getimage(left, top, right, bottom, buffer.data());
    return buffer;
}

class Images : public Screen, public testing::WithParamInterface<VideoAdapter> {
protected:
    void SetUp() override {
        open(GetParam());
        draw_test_picture();
    }
};

TEST_P(Images, CopyPutsBackEveryPixel) {
    const Frame original = frame();
    // An odd width and an odd start, so the packing of pixels into bytes is exercised.
    const std::vector<uint8_t> image = save_image(21, 30, 121, 90);
    platform::setfillstyle(platform::fill::solid, 0);
    platform::bar(21, 30, 121, 90);
    // Proves that the bar really erased something; without this the test would pass even if
    // putimage did nothing.
    ASSERT_NE(first_difference(frame(), original), "");
    platform::putimage(21, 30, image.data(), platform::put_copy);
    EXPECT_EQ(first_difference(frame(), original), "");
}

TEST_P(Images, CopyElsewhereMovesTheRectangle) {
    const Frame original = frame();
    const std::vector<uint8_t> image = save_image(3, 5, 45, 27);
    // Columns 3 and 301 sit at different places within a group of eight (3 and 5), so pixels
    // cannot simply be copied byte for byte. The target also lies clear of the test picture.
    platform::putimage(301, 150, image.data(), platform::put_copy);
    Frame expected = original;
    // Both corners are included, so columns 3 to 45 make 43 and rows 5 to 27 make 23.
    for (int y = 0; y <= 22; ++y)
        for (int x = 0; x <= 42; ++x) expected.at(301 + x, 150 + y) = original.at(3 + x, 5 + y);
    EXPECT_EQ(first_difference(frame(), expected), "");
}

TEST_P(Images, XorTwiceRestores) {
    const Frame original = frame();
    const std::vector<uint8_t> image = save_image(0, 0, 60, 40);
    // The target overlaps the rectangle that was saved. That does no harm, because the second XOR
    // takes the same bytes from the buffer and not from the changed screen.
    platform::putimage(30, 20, image.data(), platform::put_xor);
    ASSERT_NE(first_difference(frame(), original), "");
    platform::putimage(30, 20, image.data(), platform::put_xor);
    EXPECT_EQ(first_difference(frame(), original), "");
}

INSTANTIATE_TEST_SUITE_P(Adapters, Images, testing::Values(VideoAdapter::vga, VideoAdapter::hercules),
                         [](const testing::TestParamInfo<VideoAdapter>& case_info) {
                             return std::string(platform::adapter_name(case_info.param));
                         });

// The chooser's highlight: a colour-5 box XORed over the list.
TEST_F(Screen, XorOfAColourFiveBoxFlipsEachIndexByFive) {
    open();
    platform::setfillstyle(platform::fill::solid, 5);
    // The box is drawn and saved outside the area of the test picture, which is painted
    // afterwards. The image is 41 x 16 pixels, all of index 5.
    platform::bar(400, 200, 440, 215);
    const std::vector<uint8_t> highlight = save_image(400, 200, 440, 215);
    draw_test_picture();
    const Frame original = frame();
    platform::putimage(11, 33, highlight.data(), platform::put_xor);
    Frame expected = original;
    for (int y = 33; y <= 48; ++y)
        for (int x = 11; x <= 51; ++x) expected.at(x, y) = static_cast<uint8_t>(original.at(x, y) ^ 5);
    EXPECT_EQ(first_difference(frame(), expected), "");
}

struct SizeCase {
    VideoAdapter adapter;
    int left, top, right, bottom;
};

TEST_F(Screen, GetimageWritesNoMoreThanImagesize) {
    // Widths of 1, 7, 9 and 631 pixels end partway through a byte, where a size rounded wrongly
    // would show. One case repeats a rectangle with its corners reversed.
    const std::vector<SizeCase> cases = {
        {VideoAdapter::vga, 0, 0, 0, 0},       {VideoAdapter::vga, 0, 0, 6, 0},
        {VideoAdapter::vga, 1, 1, 9, 3},       {VideoAdapter::vga, 5, 100, 635, 260},
        {VideoAdapter::vga, 635, 260, 5, 100}, {VideoAdapter::hercules, 0, 0, 0, 0},
        {VideoAdapter::hercules, 3, 0, 11, 2}, {VideoAdapter::hercules, 0, 0, 719, 347},
    };
    constexpr uint8_t guard = 0xA5;
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(std::string(platform::adapter_name(c.adapter)) + " " + std::to_string(c.left) + "," +
                     std::to_string(c.top) + " - " + std::to_string(c.right) + "," + std::to_string(c.bottom));
        open(c.adapter);
        paint_all(15);
        const unsigned size = platform::imagesize(c.left, c.top, c.right, c.bottom);
        // One byte more than asked for: the guard in it changes if getimage writes past the
        // promised size.
        std::vector<uint8_t> buffer(size + 1, 0);
        buffer[size] = guard;
        platform::getimage(c.left, c.top, c.right, c.bottom, buffer.data());
        EXPECT_EQ(buffer[size], guard);
        // The image put back over a cleared screen restores exactly its rectangle.
        paint_all(0);
        // The position is the image's top-left corner, so reversed corners have to be sorted here,
        // though imagesize and getimage take them as they are.
        platform::putimage(std::min(c.left, c.right), std::min(c.top, c.bottom), buffer.data(), platform::put_copy);
        // Colour 15 is stored as plain lit, index 1, on Hercules.
        const uint8_t lit = c.adapter == VideoAdapter::hercules ? 1 : 15;
        const Frame expected = expected_frame([&](int x, int y) -> uint8_t {
            return inside(x, y, std::min(c.left, c.right), std::min(c.top, c.bottom), std::max(c.left, c.right),
                          std::max(c.top, c.bottom))
                       ? lit
                       : 0;
        });
        EXPECT_EQ(first_difference(frame(), expected), "");
        platform::closegraph();
    }
}

// The help viewer saves its box and shadow in one buffer.
TEST_F(Screen, HelpBoxImageExceedsThirtyTwoKilobytes) {
    open();
    // The box is 631 x 161 pixels; at four bits each that is about 50,800 bytes, more than a
    // signed 16-bit number can hold.
    EXPECT_GT(platform::imagesize(5, 100, 635, 260), 32u * 1024u);
}

// --- Text ---------------------------------------------------------------------

TEST_F(Screen, TextDrawsOnlyTheGlyphsSetPixels) {
    open();
    paint_all(2);
    platform::setcolor(14);
    platform::outtextxy(17, 9, "Ag");
    const auto& font = platform::cp437_font;
    const Frame expected = expected_frame([&](int x, int y) -> uint8_t {
        if (!inside(x, y, 17, 9, 17 + 15, 9 + 7)) return 2;
        // Two cells of eight columns start at column 17. For x = 26 the offset is 9: cell 1, the
        // letter g, and column 1, tested with 0x80 >> 1 = 0x40.
        const int cell = (x - 17) / 8, column = (x - 17) % 8, row = y - 9;
        // The cast keeps the table index from going negative for characters above 0x7F where char
        // is signed.
        const uint8_t bits = font[static_cast<unsigned char>("Ag"[cell])][static_cast<std::size_t>(row)];
        return (bits & (0x80 >> column)) != 0 ? 14 : 2;
    });
    EXPECT_EQ(first_difference(frame(), expected), "");
}

TEST_F(Screen, FullBlocksTileEightPixelCellsFromTheTopLeftCorner) {
    open();
    platform::setcolor(6);
    platform::outtextxy(10, 20, "\xDB\xDB\xDB");
    const Frame expected = expected_frame([](int x, int y) -> uint8_t { return inside(x, y, 10, 20, 33, 27) ? 6 : 0; });
    EXPECT_EQ(first_difference(frame(), expected), "");
    EXPECT_EQ(platform::textheight("H"), 8);
    EXPECT_EQ(platform::textwidth("\xDB\xDB\xDB"), 24);
}

TEST_F(Screen, SpaceDrawsNothing) {
    open();
    // On a ground of 3, a space that painted its cell with the background index would be noticed.
    paint_all(3);
    const Frame before = frame();
    platform::setcolor(15);
    platform::outtextxy(0, 0, "     ");
    EXPECT_EQ(first_difference(frame(), before), "");
}

TEST_F(Screen, HerculesTextIsLitOnDark) {
    open(VideoAdapter::hercules);
    platform::setcolor(14);
    platform::outtextxy(712, 340, "\xDB");
    // The dark block comes second, since it must put out pixels that the first one lit: the last 4
    // x 4 of the screen's corner.
    platform::setcolor(0);
    platform::outtextxy(716, 344, "\xDB");  // runs off the screen's corner: clipped
    const Frame expected = expected_frame([](int x, int y) -> uint8_t {
        if (inside(x, y, 716, 344, 719, 347)) return 0;
        return inside(x, y, 712, 340, 719, 347) ? 1 : 0;
    });
    EXPECT_EQ(first_difference(frame(), expected), "");
}

}  // namespace
