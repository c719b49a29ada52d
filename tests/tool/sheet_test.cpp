// sheet: a picture of records as the editor's own screen shows them.
#include <string>
#include <vector>

#include "tests/support/screen_probe.h"
#include "tests/tool/tool_fixture.h"

namespace {

using namespace tool_test;
using probe::Mode;
namespace rgb = test::rgb;

constexpr int gap = 8;  // around each cell
constexpr uint32_t gap_colour = rgb::dark_grey;

// The cell at column, row of a sheet, from the row just below the menu bar's
// line: the rows where the editor shows its menus, the sheet shows the caption.
::testing::AssertionResult cell_shows(const test::Image& sheet, int column, int row, const test::Image& screen,
                                      const Mode& m) {
    const int left = gap + column * (screen.width + gap), top = gap + row * (screen.height + gap);
    if (left + screen.width > sheet.width || top + screen.height > sheet.height)
        return ::testing::AssertionFailure()
               << "no cell " << column << "," << row << " in " << sheet.width << "x" << sheet.height;
    for (int y = m.y(16); y < screen.height; ++y)
        for (int x = 0; x < screen.width; ++x)
            if (sheet.at(left + x, top + y) != screen.at(x, y))
                return ::testing::AssertionFailure()
                       << "screen (" << x << "," << y << ") is " << probe::hex(screen.at(x, y)) << ", the cell shows "
                       << probe::hex(sheet.at(left + x, top + y));
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult captioned(const test::Image& sheet, int column, int row, int cell_width, int cell_height,
                                     const std::string& caption, const Mode& m) {
    const int left = gap + column * (cell_width + gap), top = gap + row * (cell_height + gap);
    return probe::shows_text(sheet, left + m.x(10), top + m.y(3), caption, rgb::white, m.mono ? rgb::black : rgb::blue);
}

std::string tone_file_naming(int tone, const std::string& name, const std::string& type) {
    std::string file(3079, ' ');
    file.replace(static_cast<std::size_t>(7 + 12 * tone), 12, name);
    file.replace(static_cast<std::size_t>(1543 + 12 * tone), 12, type);
    return file;
}

class Sheet : public ::testing::TestWithParam<Mode> {};

// The one timbre loaded in the editor and snapped, against its sheet.
TEST_P(Sheet, OneTimbreIsTheEditorsScreenPixelForPixel) {
    const Mode m = GetParam();
    test::WorkFolder folder;
    probe::prepare(folder, m);
    Block b = block("WARM PAD", 6);  // card 0, tone 43
    b[46] = 15;                      // an envelope point at the top of the graph
    b[49] = 1;                       // and one at its bottom
    folder.write("LIB.tmb", record("PAD ONE", b));
    folder.write("tone0.dat", tone_file_naming(b[25], "SOFT PAD    ", "SYNTH       "));

    const probe::Run editor =
        probe::run(folder, m, "alt-f o \"lib\" enter alt-f l enter snap:editor.png alt-f q", {"editor"});
    ASSERT_EQ(editor.result.exit_code, 0) << editor.result.err;
    ASSERT_EQ(editor.snaps.size(), 1U) << editor.result.err;
    const test::Image& screen = editor["editor"];

    std::vector<std::string> args = {"sheet", "LIB.tmb", "1", "-o", "sheet.png"};
    if (m.mono) args.push_back("--mono");
    const test::RunResult r = run_tool(folder, args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const test::Image sheet = test::read_png((folder / "sheet.png").string());
    ASSERT_EQ(sheet.width, screen.width + 2 * gap);
    ASSERT_EQ(sheet.height, screen.height + 2 * gap);
    EXPECT_TRUE(cell_shows(sheet, 0, 0, screen, m));
    EXPECT_TRUE(captioned(sheet, 0, 0, screen.width, screen.height, "1  PAD ONE", m));
    EXPECT_TRUE(probe::region_is(sheet, 0, 0, sheet.width - 1, gap - 1, gap_colour));
}

INSTANTIATE_TEST_SUITE_P(BothScreens, Sheet, ::testing::Values(probe::colour, probe::mono),
                         [](const auto& p) { return std::string(p.param.mono ? "mono" : "colour"); });

// Four across, in the order asked for; each cell the same as the record's sheet
// of its own. No tone file here: the tone fields stay blank, with no message.
TEST(SheetLayout, FourAcrossInTheOrderGivenEachCellItsOwnRecord) {
    const Mode m = probe::colour;
    test::WorkFolder folder;
    const std::vector<std::string> names = {"ONE", "TWO", "THREE", "FOUR", "FIVE", "SIX"};
    std::string lib;
    for (std::size_t i = 0; i < names.size(); ++i) lib += record(names[i], block(names[i], static_cast<uint8_t>(i)));
    folder.write("L.tmb", lib);

    ASSERT_EQ(run_tool(folder, {"sheet", "L.tmb", "5", "-o", "five.png"}).exit_code, 0);
    test::Image five = test::read_png((folder / "five.png").string());
    const int w = five.width - 2 * gap, h = five.height - 2 * gap;
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 350);
    EXPECT_TRUE(probe::region_is(five, gap + m.x(120), gap + m.y(55), gap + m.x(120) + 12 * 8 - 1, gap + m.y(55) + 7,
                                 m.shows(0)))
        << "tone name without a tone file";
    // The cell alone, as a screen to compare with.
    test::Image cell{w, h, {}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) cell.rgb.push_back(five.at(gap + x, gap + y));

    struct Case {
        std::vector<std::string> numbers;
        int width, height;
        std::vector<std::string> captions;  // cell by cell, row by row
    };
    const std::vector<Case> cases = {
        {{}, 4 * w + 5 * gap, 2 * h + 3 * gap, {"1  ONE", "2  TWO", "3  THREE", "4  FOUR", "5  FIVE", "6  SIX"}},
        {{"2", "6", "5"}, 3 * w + 4 * gap, h + 2 * gap, {"2  TWO", "6  SIX", "5  FIVE"}},
        {{"6", "5", "4", "3", "2", "1", "5"},
         4 * w + 5 * gap,
         2 * h + 3 * gap,
         {"6  SIX", "5  FIVE", "4  FOUR", "3  THREE", "2  TWO", "1  ONE", "5  FIVE"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"sheet", "L.tmb"};
        args.insert(args.end(), c.numbers.begin(), c.numbers.end());
        args.insert(args.end(), {"-o", "s.png", "--force"});
        const test::RunResult r = run_tool(folder, args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const test::Image sheet = test::read_png((folder / "s.png").string());
        const std::string asked = ::testing::PrintToString(c.numbers);
        ASSERT_EQ(sheet.width, c.width) << asked;
        ASSERT_EQ(sheet.height, c.height) << asked;
        for (std::size_t k = 0; k < c.captions.size(); ++k) {
            const int column = static_cast<int>(k % 4), row = static_cast<int>(k / 4);
            EXPECT_TRUE(captioned(sheet, column, row, w, h, c.captions[k], m)) << asked << " cell " << k;
            if (c.captions[k] == "5  FIVE") {
                EXPECT_TRUE(cell_shows(sheet, column, row, cell, m)) << asked << " cell " << k;
            }
        }
    }
}

TEST(SheetErrors, BadNumbersMissingOutputOtherFilesAndUnwritableOutput) {
    test::WorkFolder folder;
    folder.write("L.tmb", record("ONE", block("ONE", 1)) + record("TWO", block("TWO", 2)));
    folder.write("E.tmb", "");
    folder.write("tone0.dat", tone_file_naming(0, "NAME", "TYPE"));
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"L.tmb", "0", "-o", "s.png"}, 2, "a record number is a whole number from 1, not \"0\""},
        {{"L.tmb", "1", "3", "-o", "s.png"}, 1, "L.tmb: no record 3; the library has 2 records"},
        {{"L.tmb", "x", "-o", "s.png"}, 2, "not \"x\""},
        {{"L.tmb", "1"}, 2, "the output file (-o FILE.png) is missing"},
        {{"-o", "s.png"}, 2, "a library expected"},
        {{"E.tmb", "-o", "s.png"}, 1, "E.tmb: the library has no records"},
        {{"tone0.dat", "-o", "s.png"}, 1, "tone0.dat: not a timbre library"},
        {{"missing.tmb", "-o", "s.png"}, 1, "missing.tmb"},
        {{"L.tmb", "-o", "no/such/folder/s.png"}, 1, "no/such/folder/s.png"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"sheet"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const test::RunResult r = run_tool(folder, args);
        const std::string asked = ::testing::PrintToString(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << asked << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << asked << ": " << r.err;
        EXPECT_FALSE(folder.exists("s.png")) << asked;
    }
    // A folder where the picture should go stays a folder.
    std::filesystem::create_directory(folder / "out.png");
    const test::RunResult r = run_tool(folder, {"sheet", "L.tmb", "-o", "out.png"});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.err, "qdl55tool: out.png: a directory; -o names the file to write\n");
    EXPECT_TRUE(std::filesystem::is_directory(folder / "out.png"));
}

}  // namespace
