// The pull-down menus and the context help viewer, driven headless: which
// keys a menu takes, its marks, which help section each place shows, how the
// viewer pages, and the screen given back after each of them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/screen_probe.h"

namespace {

using probe::Mode;
namespace rgb = test::rgb;

const char* const quit = " alt-f q";

// Ends the run with its exit code and no "key script ended".
::testing::AssertionResult ended_normally(const probe::Run& r) {
    if (r.result.exit_code == 0 && r.result.out == "Quodal 1.10 has terminated.\n")
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "exit code " << r.result.exit_code << ", out \"" << r.result.out
                                         << "\", err \"" << r.result.err << "\"";
}

// The File menu is open: its right border and its first item.
::testing::AssertionResult file_menu_open(const test::Image& img, const Mode& m) {
    if (img.at(m.x(110), m.y(80)) != m.box_text()) return ::testing::AssertionFailure() << "no File menu box";
    return probe::shows_text(img, m.x(5) + 8, m.y(20), "pen library", m.box_text(), m.face(1));
}

TEST(Menus, OtherKeysCloseTheBoxAndDoNothingElse) {
    struct Case {
        const char* open;
        const char* key;
    };
    const std::vector<Case> cases = {{"alt-f", "esc"}, {"alt-f", "enter"}, {"alt-m", "5"}, {"alt-t", "alt-m"},
                                     {"alt-o", "up"},  {"alt-f", "alt-o"}, {"alt-m", "x"}, {"alt-t", "right"}};
    test::WorkFolder folder;
    folder.add_logo();
    std::string script = "snap:main.png";
    std::vector<std::string> names = {"main"};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string n = std::to_string(i);
        script +=
            std::string(" ") + cases[i].open + " snap:open" + n + ".png " + cases[i].key + " snap:closed" + n + ".png";
        names.push_back("open" + n);
        names.push_back("closed" + n);
    }
    const probe::Run r = probe::run(folder, probe::colour, script + quit, names);
    ASSERT_TRUE(ended_normally(r));
    ASSERT_EQ(r.snaps.size(), names.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(std::string(cases[i].open) + " then " + cases[i].key);
        const std::string n = std::to_string(i);
        EXPECT_FALSE(probe::same_screen(r["main"], r["open" + n])) << "the menu did not open";
        EXPECT_TRUE(probe::same_screen(r["main"], r["closed" + n]));
    }
}

// Each hot-key letter is marked where it stands in its item: light red in
// colour mode, underlined in mono mode, and no other letter is.
TEST(Menus, MarkTheirHotKeyLetters) {
    struct Item {
        const char* open;
        const char* text;
        int x, y;          // design position of the item
        std::size_t mark;  // index of the marked letter
    };
    const std::vector<Item> items = {{"alt-f", "save As...", 5, 80, 5},     {"alt-f", "Quit", 5, 125, 0},
                                     {"alt-m", "Send timbre", 105, 35, 0},  {"alt-t", "Edit tone file", 235, 50, 0},
                                     {"alt-o", "Send on rqst", 325, 35, 0}, {"alt-o", "Library sort", 325, 50, 0}};
    for (const Mode& m : {probe::colour, probe::mono}) {
        test::WorkFolder folder;
        probe::prepare(folder, m);
        std::string script;
        std::vector<std::string> names;
        for (std::size_t i = 0; i < items.size(); ++i) {
            names.push_back("menu" + std::to_string(i));
            script += std::string(items[i].open) + " snap:" + names.back() + ".png esc ";
        }
        const probe::Run r = probe::run(folder, m, script + quit, names);
        ASSERT_TRUE(ended_normally(r));
        ASSERT_EQ(r.snaps.size(), names.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            const Item& it = items[i];
            SCOPED_TRACE(std::string(m.video) + ": " + it.text);
            const test::Image& img = r[names[i]];
            const std::string text = it.text;
            const int x = m.x(it.x), y = m.y(it.y);
            for (std::size_t c = 0; c < text.size(); ++c) {
                const int cx = x + 8 * static_cast<int>(c);
                const bool marked = c == it.mark;
                if (!m.mono) {
                    EXPECT_TRUE(probe::shows_text(img, cx, y, std::string(1, text[c]),
                                                  marked ? rgb::light_red : rgb::white, rgb::blue));
                    continue;
                }
                // Mono: the letter and, under the marked one, the underscore's row.
                const auto& letter = platform::cp437_font[static_cast<unsigned char>(text[c])];
                const auto& underscore = platform::cp437_font['_'];
                for (int row = 0; row < 8; ++row)
                    for (int col = 0; col < 8; ++col) {
                        const auto bit = static_cast<uint8_t>(0x80 >> col);
                        const bool set = (letter[static_cast<std::size_t>(row)] & bit) ||
                                         (marked && (underscore[static_cast<std::size_t>(row)] & bit));
                        ASSERT_EQ(img.at(cx + col, y + row), set ? rgb::black : rgb::white)
                            << "character " << c << " row " << row << " column " << col;
                    }
            }
        }
    }
}

// Help texts: what a page shows, line by line.
using Page = std::vector<std::string>;

// The help box with this page's lines and nothing else, and its key prompt.
::testing::AssertionResult shows_page(const test::Image& img, const Mode& m, const Page& lines) {
    const uint32_t face = m.face(1), ink = m.box_text();
    if (img.at(m.x(5), m.y(100)) != ink || img.at(m.x(625), m.y(250)) != ink)
        return ::testing::AssertionFailure() << "no help box";
    if (lines.size() > 8) return ::testing::AssertionFailure() << "a page holds eight lines";
    for (std::size_t i = 0; i < 8; ++i) {
        std::string line = i < lines.size() ? lines[i] : "";
        line.resize(74, ' ');  // one cell past the longest line shows nothing
        auto shown = probe::shows_text(img, m.x(30), m.y(107 + 15 * static_cast<int>(i)), line, ink, face);
        if (!shown) return shown << " (line " << i << ")";
    }
    return probe::shows_text(img, m.x(230), m.y(235), "< Press any key >", m.mono ? ink : rgb::yellow, face);
}

struct HelpCase {
    const char* name;
    std::string file;
    const char* open;                        // keys that lead to the F1 press
    std::vector<std::optional<Page>> pages;  // nothing: a page of the viewer's own choosing
    Mode mode = probe::colour;
};

Page numbered_page(const char* what, int from, int to) {
    Page p;
    for (int i = from; i <= to; ++i)
        p.push_back(std::string(what) + " line " + std::string(1, static_cast<char>('a' + i)));
    return p;
}

std::string numbered_lines(const char* what, int from, int to) {
    std::string s;
    for (const std::string& line : numbered_page(what, from, to)) s += line + "\n";
    return s;
}

// A section whose tag ends its line: an empty first line, then the text.
Page after_blank(Page lines) {
    lines.insert(lines.begin(), "");
    return lines;
}

void PrintTo(const HelpCase& c, std::ostream* os) { *os << c.name; }

class HelpViewer : public ::testing::TestWithParam<HelpCase> {};

// The script pages with one key per page and then opens the File menu: if the
// viewer took a key too few or too many, a snapshot shows the wrong thing.
TEST_P(HelpViewer, ShowsTheSectionPageByPageAndGivesTheScreenBack) {
    const HelpCase& c = GetParam();
    test::WorkFolder folder;
    probe::prepare(folder, c.mode);
    folder.write("QDL55.HLP", c.file);
    std::string script = std::string("snap:main.png ") + c.open + " f1";
    std::vector<std::string> names = {"main", "after", "menu"};
    for (std::size_t i = 0; i < c.pages.size(); ++i) {
        names.push_back("page" + std::to_string(i));
        script += " snap:" + names.back() + ".png space";
    }
    script += " snap:after.png alt-f snap:menu.png esc";
    const probe::Run r = probe::run(folder, c.mode, script + quit, names);
    ASSERT_TRUE(ended_normally(r));
    ASSERT_EQ(r.snaps.size(), names.size());
    for (std::size_t i = 0; i < c.pages.size(); ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        const test::Image& img = r["page" + std::to_string(i)];
        if (c.pages[i]) {
            EXPECT_TRUE(shows_page(img, c.mode, *c.pages[i]));
        } else {
            EXPECT_TRUE(probe::shows_text(img, c.mode.x(230), c.mode.y(235), "< Press any key >",
                                          c.mode.mono ? rgb::black : rgb::yellow, c.mode.face(1)));
        }
    }
    EXPECT_TRUE(probe::same_screen(r["main"], r["after"]));
    EXPECT_TRUE(file_menu_open(r["menu"], c.mode));
}

const std::string long_line = std::string(73, 'k') + "Z" + std::string(16, 'm');

INSTANTIATE_TEST_SUITE_P(
    Fixtures, HelpViewer,
    ::testing::Values(HelpCase{"EightLinesLeaveAnEmptySecondPage",
                               "0>>>>> eight line a\n" + numbered_lines("eight", 1, 7) + ">>>>>\n",
                               "",
                               {Page{" eight line a", "eight line b", "eight line c", "eight line d", "eight line e",
                                     "eight line f", "eight line g", "eight line h"},
                                Page{}}},
                      HelpCase{"EightLinesInMonoMode",
                               "0>>>>> eight line a\n" + numbered_lines("eight", 1, 7) + ">>>>>\n",
                               "",
                               {Page{" eight line a", "eight line b", "eight line c", "eight line d", "eight line e",
                                     "eight line f", "eight line g", "eight line h"},
                                Page{}},
                               probe::mono},
                      // Eight, eight and four lines; the repaint between pages leaves
                      // nothing of the second page on the third.
                      HelpCase{"TwentyLinesTakeThreePages",
                               "0>>>>>\n" + numbered_lines("long", 0, 18) + ">>>>>\n",
                               "",
                               {after_blank(numbered_page("long", 0, 6)), numbered_page("long", 7, 14),
                                numbered_page("long", 15, 18)}},
                      HelpCase{"LongLineLosesItsSeventyFourthCharacter",
                               "0>>>>>\n" + long_line + "\nnext\n>>>>>\n",
                               "",
                               {Page{"", std::string(73, 'k'), std::string(16, 'm'), "next"}}},
                      HelpCase{"CrLfLineEnds",
                               "0>>>>>\r\nfirst text\r\nsecond\r\n>>>>>\r\n1>>>>>\r\nother\r\n>>>>>\r\n",
                               "",
                               {Page{"", "first text", "second"}}},
                      HelpCase{"SectionWithoutEndLine", "0>>>>>\nalpha\nbeta\n", "", {Page{"", "alpha", "beta"}}},
                      HelpCase{
                          "SectionNotInTheFile", "0>>>>>\nmain\n>>>>>\n1>>>>>\nfile\n>>>>>\n", "alt-o", {std::nullopt}},
                      HelpCase{"WordsAreSearchedNotLines",
                               "0>>>>>\nup to 160 entries\n>>>>>\n1>>>>>\nfile\n>>>>>\n",
                               "alt-f",
                               {Page{" entries"}}},
                      HelpCase{"OverlongWordBeforeTheSection",
                               std::string(5000, 'w') + "\n0>>>>>\nfound\n>>>>>\n",
                               "",
                               {Page{"", "found"}}}),
    [](const auto& p) { return std::string(p.param.name); });

// Each place shows its own section; the main loop goes back to section 0.
TEST(HelpViewerContext, EachPlaceShowsItsSection) {
    const char* const names[] = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
    std::string file;
    for (int d = 0; d < 10; ++d)
        file += std::string(1, static_cast<char>('0' + d)) + ">>>>>\nhelp of section " + names[d] + "\n>>>>>\n";
    struct Place {
        const char* keys;
        int section;
    };
    const std::vector<Place> places = {{"", 0}, {"alt-f", 1}, {"alt-m", 2}, {"alt-t", 3}, {"alt-o", 4}, {"", 0}};
    for (const Mode& m : {probe::colour, probe::mono}) {
        test::WorkFolder folder;
        probe::prepare(folder, m);
        folder.write("QDL55.HLP", file);
        std::string script;
        std::vector<std::string> snaps;
        for (std::size_t i = 0; i < places.size(); ++i) {
            snaps.push_back("help" + std::to_string(i));
            script += std::string(places[i].keys) + " f1 snap:" + snaps.back() + ".png esc ";
        }
        const probe::Run r = probe::run(folder, m, script + quit, snaps);
        ASSERT_TRUE(ended_normally(r));
        ASSERT_EQ(r.snaps.size(), snaps.size());
        for (std::size_t i = 0; i < places.size(); ++i) {
            SCOPED_TRACE(std::string(m.video) + ", keys \"" + places[i].keys + "\"");
            EXPECT_TRUE(shows_page(r[snaps[i]], m, {"", std::string("help of section ") + names[places[i].section]}));
        }
    }
}

}  // namespace
