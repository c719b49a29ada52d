// The program's icon as make_icon writes it: the title's first letter whole,
// inside a margin of the title's background, at each size; and the refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/support/harness.h"
#include "tests/support/png_image.h"

namespace {

namespace fs = std::filesystem;

// The letter's tiles: their blend, lit and shaded edges. The background has
// none of these colours, so at 128 pixels (no blending) they mark the letter.
bool letter_colour(uint32_t c) {
    using namespace test::rgb;
    return c == yellow || c == light_red || c == red || c == white || c == brown;
}

TEST(Icon, TheWholeLetterSitsOnTheBackgroundAtEverySize) {
    const test::WorkFolder folder;
    for (int size : {128, 64, 32, 16}) {
        SCOPED_TRACE(size);
        const fs::path png = folder / ("icon" + std::to_string(size) + ".png");
        const test::RunResult r =
            test::run_command({QDL55_MAKE_ICON, std::to_string(size), png.string()}, {}, folder.path());
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const test::Image image = test::read_png(png.string());
        ASSERT_EQ(image.width, size);
        ASSERT_EQ(image.height, size);
        // A margin of one sixteenth all round shows the background only: the
        // letter is not cut at any edge.
        const int margin = size / 16;
        int letter = 0;
        std::set<uint32_t> colours;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const uint32_t c = image.at(x, y);
                colours.insert(c);
                const bool edge = x < margin || y < margin || x >= size - margin || y >= size - margin;
                const uint32_t red = c >> 16, blue = c & 0xFF;
                if (edge) {
                    EXPECT_LE(red, blue) << "at " << x << "," << y;  // night blue, never the letter's warm tones
                }
                if (size == 128 ? letter_colour(c) : red > blue + 0x40) ++letter;
            }
        // The letter covers a good part of the square and more than two colours show.
        EXPECT_GT(letter, size * size / 5);
        EXPECT_LT(letter, size * size / 2);
        EXPECT_GT(colours.size(), 4U);
    }
}

TEST(Icon, RefusesSizesThatDoNotDivideTheSquareAndNamesAFileItCannotWrite) {
    const test::WorkFolder folder;
    for (const char* size : {"0", "48", "256", "x", "-32"}) {
        const test::RunResult r =
            test::run_command({QDL55_MAKE_ICON, size, (folder / "icon.png").string()}, {}, folder.path());
        EXPECT_EQ(r.exit_code, 2) << size;
        EXPECT_NE(r.err.find("usage: make_icon SIZE OUTPUT.png"), std::string::npos) << size;
        EXPECT_FALSE(folder.exists("icon.png")) << size;
    }
    const std::string unwritable = (folder / "none" / "icon.png").string();
    const test::RunResult r = test::run_command({QDL55_MAKE_ICON, "32", unwritable}, {}, folder.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "make_icon: cannot write " + unwritable + "\n");
}

}  // namespace
