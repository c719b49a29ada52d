/*
 * Checks the 8 by 8 character font by the shape of its glyphs, mostly without fixing exact
 * bitmaps. Each test fetches a glyph's eight row bytes by character code, and small helpers reduce
 * them to measures such as ink count, strokes per row, inked row range and mirror image. Blank and
 * block characters are compared byte for byte, which fixes the orientation that the looser shape
 * rules rely on. Failure messages draw the glyph as text, so a wrong shape can be seen directly.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

#include "platform/video/font8x8.h"

namespace {

using Glyph = std::array<uint8_t, 8>;

// The checked at() turns a code beyond the table into an exception instead of a stray read. A
// negative code becomes a huge index in the cast and fails the same way.
const Glyph& glyph(int code) { return platform::cp437_font.at(static_cast<std::size_t>(code)); }

// Begins with a newline so that the drawing starts on its own line below the message text, which
// keeps its columns aligned.
std::string art(const Glyph& g) {
    std::string text = "\n";
    for (const uint8_t row : g) {
        // Shifts by 7 - column so that bit 7 is drawn first: 0xF0 becomes "####....".
        for (int column = 0; column < 8; ++column) text += (row >> (7 - column) & 1) != 0 ? '#' : '.';
        text += '\n';
    }
    return text;
}

// Adds up the set bits of the eight rows, giving 0 for a blank glyph and 64 for a solid one.
int pixels(const Glyph& g) {
    int count = 0;
    for (const uint8_t row : g) count += std::popcount(row);
    return count;
}

// Moves bit n to bit 7 - n, so 0x03 becomes 0xC0. A row that equals its own mirror image, such as
// 0x18, is symmetric about the centre line.
uint8_t mirrored(uint8_t row) {
    uint8_t out = 0;
    for (int bit = 0; bit < 8; ++bit)
        if ((row >> bit & 1) != 0) out = static_cast<uint8_t>(out | 0x80u >> bit);
    return out;
}

// Number of separate horizontal strokes in a row.
int runs(uint8_t row) {
    // Keeps a set bit only if the bit to its left is clear, which leaves one bit for each stroke.
    // For 0x66 the result is 0x44, so two strokes are counted; a blank row gives zero.
    const unsigned bits = row;
    return std::popcount(bits & ~(bits >> 1));
}

// Counts the clear bits before the first set one: 0x18 gives 3, and a blank row gives 8, one past
// the last column.
int leftmost_column(uint8_t row) { return std::countl_zero(row); }

// A blank glyph keeps -1 in both positions, so callers must check `count` before using them as row
// indexes. `count` is smaller than last - first + 1 when blank rows lie between inked ones.
struct InkRows {
    int first = -1;
    int last = -1;
    int count = 0;
};

InkRows ink_rows(const Glyph& g) {
    InkRows rows;
    for (int r = 0; r < 8; ++r) {
        if (g[static_cast<std::size_t>(r)] == 0) continue;
        if (rows.first < 0) rows.first = r;
        rows.last = r;
        ++rows.count;
    }
    return rows;
}

// The rendering and the box-drawing joins depend on row 0 being the top and
// bit 7 the leftmost pixel; block elements pin both down exactly.
struct ExactGlyph {
    int code;
    Glyph rows;
};

class ExactGlyphTest : public testing::TestWithParam<ExactGlyph> {};

TEST_P(ExactGlyphTest, MatchesItsGeometricDefinition) {
    const ExactGlyph& expected = GetParam();
    EXPECT_EQ(glyph(expected.code), expected.rows) << "code " << expected.code << " is" << art(glyph(expected.code));
}

INSTANTIATE_TEST_SUITE_P(BlocksAndBlanks, ExactGlyphTest,
                         testing::Values(ExactGlyph{0, {0, 0, 0, 0, 0, 0, 0, 0}},
                                         ExactGlyph{32, {0, 0, 0, 0, 0, 0, 0, 0}},
                                         ExactGlyph{219, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
                                         ExactGlyph{220, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
                                         ExactGlyph{223, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
                                         ExactGlyph{221, {0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0}},
                                         ExactGlyph{222, {0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F}}),
                         [](const testing::TestParamInfo<ExactGlyph>& case_info) {
                             // Test name suffixes must be unique and made of plain letters and
                             // digits, so the character code is used, as in "code219".
                             return "code" + std::to_string(case_info.param.code);
                         });

TEST(FontShades, DarkShadeIsMostlyButNotFullyInked) {
    // A cell has 64 pixels, so the dark shade must ink more than 40 of them but not all. The two
    // comparisons further down then force a strict order from light through medium to dark.
    const int dark = pixels(glyph(178));
    EXPECT_GT(dark, 40) << art(glyph(178));
    EXPECT_LT(dark, 64) << art(glyph(178));
    EXPECT_LT(pixels(glyph(176)), pixels(glyph(177))) << "light shade must be lighter than medium";
    EXPECT_LT(pixels(glyph(177)), dark) << "medium shade must be lighter than dark";
}

TEST(FontShapes, DownArrowHasAStemAboveAPointAtTheBottom) {
    const Glyph& arrow = glyph(25);
    SCOPED_TRACE(art(arrow));
    for (const uint8_t row : arrow) EXPECT_EQ(row, mirrored(row)) << "not symmetric about the centre line";

    const InkRows ink = ink_rows(arrow);
    ASSERT_GE(ink.count, 5);
    // The strict comparison in the loop keeps the topmost of several equally wide rows. A second
    // row of the same width would then fail the narrowing check on the head.
    int widest = ink.first;
    for (int r = ink.first; r <= ink.last; ++r)
        if (std::popcount(arrow[static_cast<std::size_t>(r)]) > std::popcount(arrow[static_cast<std::size_t>(widest)]))
            widest = r;
    // Stem: at least two identical narrow rows from the top down to the head.
    ASSERT_GE(widest - ink.first, 2) << "the widest row must sit below a stem";
    // Stops short of the widest row, so only the stem has to repeat the first inked row exactly.
    for (int r = ink.first; r < widest; ++r)
        EXPECT_EQ(arrow[static_cast<std::size_t>(r)], arrow[static_cast<std::size_t>(ink.first)]);
    EXPECT_LT(std::popcount(arrow[static_cast<std::size_t>(ink.first)]),
              std::popcount(arrow[static_cast<std::size_t>(widest)]));
    // Head: strictly narrowing from the widest row to the last inked row.
    ASSERT_LT(widest, ink.last) << "the point must be below the widest row";
    for (int r = widest + 1; r <= ink.last; ++r)
        EXPECT_LT(std::popcount(arrow[static_cast<std::size_t>(r)]),
                  std::popcount(arrow[static_cast<std::size_t>(r - 1)]))
            << "row " << r;
}

TEST(FontShapes, RightGuillemetIsTwoChevronsPointingRight) {
    const Glyph& guillemet = glyph(175);
    SCOPED_TRACE(art(guillemet));
    const InkRows ink = ink_rows(guillemet);
    ASSERT_GE(ink.count, 3);
    // Blank rows inside the shape would make the span larger than the count. Ruling them out here
    // means that each row visited below has ink.
    ASSERT_EQ(ink.count, ink.last - ink.first + 1) << "inked rows must be contiguous";
    bool mirror_symmetric = true;
    for (int r = ink.first; r <= ink.last; ++r) {
        const uint8_t row = guillemet[static_cast<std::size_t>(r)];
        EXPECT_EQ(runs(row), 2) << "row " << r << " should cross both chevrons";
        // Pairs rows from the two ends inwards: with ink in rows 1 to 5, row 1 is compared with
        // row 5 and row 2 with row 4.
        EXPECT_EQ(row, guillemet[static_cast<std::size_t>(ink.first + ink.last - r)]) << "not symmetric top to bottom";
        // Stays true only if each row equals its own mirror image, so a single lopsided row is
        // enough to satisfy the check after the loop.
        mirror_symmetric = mirror_symmetric && row == mirrored(row);
    }
    EXPECT_FALSE(mirror_symmetric) << "a chevron cannot be symmetric left to right";
    // With an even number of rows this rounds down to the upper of the two middle rows, which the
    // symmetry check has already required to be equal.
    const int middle = (ink.first + ink.last) / 2;
    EXPECT_GT(leftmost_column(guillemet[static_cast<std::size_t>(middle)]),
              leftmost_column(guillemet[static_cast<std::size_t>(ink.first)]))
        << "the tips must point right";
}

// Position-sensitive shapes: a table shifted by one code, or row and column
// order confused, breaks at least one of these.
struct ShapeCase {
    int code;
    const char* what;
    // A plain function pointer, so the lambdas in the table below must not capture anything.
    bool (*holds)(const Glyph&);
};

class ShapeTest : public testing::TestWithParam<ShapeCase> {};

TEST_P(ShapeTest, Holds) {
    const ShapeCase& shape = GetParam();
    EXPECT_TRUE(shape.holds(glyph(shape.code)))
        << "code " << shape.code << " should be " << shape.what << " but is" << art(glyph(shape.code));
}

// Both row limits are inclusive, and a blank glyph is rejected instead of passing for lack of
// stray ink.
bool only_rows(const Glyph& g, int from, int to) {
    const InkRows ink = ink_rows(g);
    return ink.count > 0 && ink.first >= from && ink.last <= to;
}

INSTANTIATE_TEST_SUITE_P(
    Characters, ShapeTest,
    testing::Values(ShapeCase{'-', "one stroke across the middle",
                              [](const Glyph& g) { return ink_rows(g).count == 1 && only_rows(g, 2, 5); }},
                    ShapeCase{'_', "one stroke at the bottom",
                              [](const Glyph& g) { return ink_rows(g).count == 1 && only_rows(g, 6, 7); }},
                    ShapeCase{'.', "ink only in the lower half", [](const Glyph& g) { return only_rows(g, 4, 7); }},
                    ShapeCase{'\'', "ink only in the upper half", [](const Glyph& g) { return only_rows(g, 0, 3); }},
                    ShapeCase{'|', "a single straight vertical bar",
                              [](const Glyph& g) {
                                  const InkRows ink = ink_rows(g);
                                  // The count test in the loop condition keeps a blank glyph,
                                  // whose first row is -1, from being used as an index. The return
                                  // below relies on short-circuiting for the same reason.
                                  for (int r = ink.first; r <= ink.last && ink.count > 0; ++r)
                                      if (g[static_cast<std::size_t>(r)] != g[static_cast<std::size_t>(ink.first)])
                                          return false;
                                  return ink.count >= 6 && runs(g[static_cast<std::size_t>(ink.first)]) == 1;
                              }},
                    // Box-drawing lines must reach the cell edges or frames show gaps.
                    ShapeCase{196, "a horizontal line from edge to edge",
                              [](const Glyph& g) {
                                  const InkRows ink = ink_rows(g);
                                  // With at most two inked rows, checking the first and the last
                                  // covers all the ink. The count is tested first because a blank
                                  // glyph has no valid row index.
                                  return ink.count >= 1 && ink.count <= 2 &&
                                         g[static_cast<std::size_t>(ink.first)] == 0xFF &&
                                         g[static_cast<std::size_t>(ink.last)] == 0xFF;
                              }},
                    ShapeCase{179, "a vertical line from top to bottom",
                              [](const Glyph& g) {
                                  // Walks all eight rows, including the top and bottom ones, so a
                                  // line that stops short of either edge fails. Requiring exactly
                                  // one stroke also rejects a blank glyph.
                                  for (const uint8_t row : g)
                                      if (row != g[0] || runs(row) != 1) return false;
                                  return true;
                              }}),
    [](const testing::TestParamInfo<ShapeCase>& case_info) { return "code" + std::to_string(case_info.param.code); });

// Covers the lookalikes that matter when reading text: l / I / 1, O / 0, and
// all of 'A'..'Z'.
TEST(FontAscii, PrintableGlyphsAreInkedAndPairwiseDistinct) {
    // Codes 33 to 126 are the printable ASCII characters without the space, which is rightly
    // blank. Starting `b` at a + 1 compares each of the 4371 pairs once and never a glyph with
    // itself.
    for (int a = 33; a <= 126; ++a) {
        EXPECT_GT(pixels(glyph(a)), 0) << "'" << static_cast<char>(a) << "' is blank";
        for (int b = a + 1; b <= 126; ++b)
            EXPECT_NE(glyph(a), glyph(b)) << "'" << static_cast<char>(a) << "' and '" << static_cast<char>(b)
                                          << "' look the same:" << art(glyph(a));
    }
}

}  // namespace
