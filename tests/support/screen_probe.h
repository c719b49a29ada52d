// Pixel probes on snapshots of the editor's screen: where a design position
// lands in each mode, which text a cell row shows, what a region holds.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/video/font8x8.h"
#include "tests/support/harness.h"
#include "tests/support/png_image.h"

namespace probe {

// The two screens: EGA/VGA with the main screen's palette, or Hercules.
struct Mode {
    const char* video;
    bool mono;

    // The scale the program keeps as single-precision numbers, applied in double.
    int x(int design) const {
        const float s = mono ? static_cast<float>(719 / 640.0) : 1.0f;
        return static_cast<int>(static_cast<double>(s) * design);
    }
    int y(int design) const {
        const float s = mono ? static_cast<float>(347 / 350.0) : 1.0f;
        return static_cast<int>(static_cast<double>(s) * design);
    }
    // How a colour number shows once the main screen is drawn: colour 0 is
    // cyan and colour 3 black in colour mode; dark or lit on Hercules.
    uint32_t shows(int colour) const {
        if (mono) return colour == 0 ? test::rgb::black : test::rgb::white;
        static constexpr uint32_t palette[16] = {
            test::rgb::cyan,      test::rgb::blue,          test::rgb::green,       test::rgb::black,
            test::rgb::red,       test::rgb::magenta,       test::rgb::brown,       test::rgb::light_grey,
            test::rgb::dark_grey, test::rgb::light_blue,    test::rgb::light_green, test::rgb::light_cyan,
            test::rgb::light_red, test::rgb::light_magenta, test::rgb::yellow,      test::rgb::white};
        return palette[colour & 15];
    }
    // A pop-up box's face and its text.
    uint32_t face(int colour) const { return mono ? test::rgb::white : shows(colour); }
    uint32_t box_text() const { return mono ? test::rgb::black : test::rgb::white; }
};

inline void PrintTo(const Mode& m, std::ostream* os) { *os << m.video; }

inline constexpr Mode colour{"vga", false};
inline constexpr Mode mono{"hercules", true};

inline std::string hex(uint32_t c) {
    char s[16];
    std::snprintf(s, sizeof s, "%06X", static_cast<unsigned>(c));
    return s;
}

// The text drawn with its first cell at screen (x, y): set glyph pixels in fg,
// every other pixel of its cells (spaces too) in bg.
inline ::testing::AssertionResult shows_text(const test::Image& img, int x, int y, std::string_view text, uint32_t fg,
                                             uint32_t bg) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto& glyph = platform::cp437_font[static_cast<unsigned char>(text[i])];
        for (int row = 0; row < 8; ++row)
            for (int col = 0; col < 8; ++col) {
                const int px = x + 8 * static_cast<int>(i) + col, py = y + row;
                const bool set = (glyph[static_cast<std::size_t>(row)] & (0x80 >> col)) != 0;
                const uint32_t want = set ? fg : bg;
                if (img.at(px, py) != want)
                    return ::testing::AssertionFailure()
                           << "\"" << text << "\" at (" << x << "," << y << "): character " << i << " pixel (" << px
                           << "," << py << ") is " << hex(img.at(px, py)) << ", wanted " << hex(want);
            }
    }
    return ::testing::AssertionSuccess();
}

// Every pixel of the rectangle (both corners included) has the colour.
inline ::testing::AssertionResult region_is(const test::Image& img, int x0, int y0, int x1, int y1, uint32_t c) {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (img.at(x, y) != c)
                return ::testing::AssertionFailure()
                       << "(" << x << "," << y << ") is " << hex(img.at(x, y)) << ", wanted " << hex(c);
    return ::testing::AssertionSuccess();
}

// The first pixel where two snapshots differ.
inline ::testing::AssertionResult same_screen(const test::Image& a, const test::Image& b) {
    if (a.width != b.width || a.height != b.height) return ::testing::AssertionFailure() << "sizes differ";
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (a.at(x, y) != b.at(x, y))
                return ::testing::AssertionFailure()
                       << "(" << x << "," << y << ") is " << hex(b.at(x, y)) << ", was " << hex(a.at(x, y));
    return ::testing::AssertionSuccess();
}

// Pattern 9 on the screen-fixed grid: rows 0xCC and 0x33 by turns.
inline bool interleave_bit(int x, int y) { return ((x % 4) < 2) == (y % 2 == 0); }

// Whether the Hercules snapshot snap in folder shows message text in its box.
inline ::testing::AssertionResult shows_message(const test::WorkFolder& folder, const std::string& snap,
                                                const std::string& text) {
    if (!folder.exists(snap)) return ::testing::AssertionFailure() << snap << " was not written";
    const test::Image img = test::read_png((folder / snap).string());
    return shows_text(img, mono.x(150), mono.y(120), text, mono.box_text(), mono.face(4));
}

// One headless run whose script writes snap:NAME.png files into the folder.
struct Run {
    test::RunResult result;
    std::map<std::string, test::Image> snaps;
    const test::Image& operator[](const std::string& name) const { return snaps.at(name); }
};

inline Run run(const test::WorkFolder& folder, const Mode& mode, const std::string& script,
               const std::vector<std::string>& snap_names, std::map<std::string, std::string> env = {}) {
    test::RunOptions options;
    options.video = mode.video;
    options.env = std::move(env);
    Run r{test::run_headless(folder, script, options), {}};
    for (const std::string& name : snap_names) {
        const auto path = folder / (name + ".png");
        if (folder.exists(name + ".png")) r.snaps.emplace(name, test::read_png(path.string()));
    }
    return r;
}

// The work folder of a run in this mode: colour mode starts the logo program.
inline void prepare(const test::WorkFolder& folder, const Mode& mode) {
    if (!mode.mono) folder.add_logo();
}

}  // namespace probe
