// The picture as the window shows it: nearest-neighbour scaling into the
// centred 4:3 rectangle (each picture pixel shown under its centre, as the
// window test compares it), black around it, and after a change only the rows
// that show changed picture rows redrawn and reported.
#include "platform/frontend/window_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using platform::FrameRect;
using platform::FrameTarget;
using platform::Picture;
using platform::WindowFrame;

// A picture whose neighbouring pixels differ, in a palette of 16 distinct colours.
Picture test_picture(int width, int height) {
    Picture p;
    p.width = width;
    p.height = height;
    p.text_mode = false;
    p.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.pixels[static_cast<std::size_t>(y * width + x)] = static_cast<uint8_t>((x * 7 + y * 13) % 16);
    for (uint32_t i = 0; i < 16; ++i) p.palette[i] = ((i * 0x11) << 16) | ((255 - i * 0x11) << 8) | (i * 5 + 1);
    return p;
}

// The window's pixels: a sentinel everywhere until drawn.
struct Pixels {
    int width, height, bytes;
    std::vector<uint8_t> data;

    Pixels(int w, int h, int b) : width(w), height(h), bytes(b), data(static_cast<std::size_t>(w * h * b), 0xAB) {}

    FrameTarget target() {
        FrameTarget t;
        t.pixels = data.data();
        t.width = width;
        t.height = height;
        t.pitch = width * bytes;
        t.bytes_per_pixel = bytes;
        t.format = static_cast<uint32_t>(bytes);
        t.pixel_value = [b = bytes](uint32_t rgb) { return value_of(rgb, b); };
        return t;
    }
    uint32_t at(int x, int y) const {
        uint32_t v = 0;
        std::memcpy(&v, &data[static_cast<std::size_t>((y * width + x) * bytes)], static_cast<std::size_t>(bytes));
        return v;
    }
    // A pixel value for each colour that fits the size, never the sentinel.
    static uint32_t value_of(uint32_t rgb, int bytes) {
        if (bytes == 2) return ((rgb >> 19) << 11) | (((rgb >> 10) & 0x3F) << 5) | ((rgb >> 3) & 0x1F);
        if (bytes == 3) return rgb;
        return rgb | 0x01000000;
    }
};

uint32_t shown(const Picture& p, int x, int y, int bytes) {
    return Pixels::value_of(p.palette[p.pixels[static_cast<std::size_t>(y * p.width + x)] & 15], bytes);
}

// The first place where the window does not show the picture as the window test
// compares it, or "" when it does.
std::string mismatch(const Pixels& window, const Picture& p) {
    const FrameRect r = platform::picture_rect(window.width, window.height);
    for (int py = 0; py < p.height; ++py) {
        const int wy = r.y + static_cast<int>((2L * py + 1) * r.h / (2L * p.height));
        for (int px = 0; px < p.width; ++px) {
            const int wx = r.x + static_cast<int>((2L * px + 1) * r.w / (2L * p.width));
            if (window.at(wx, wy) != shown(p, px, py, window.bytes))
                return "picture " + std::to_string(px) + "," + std::to_string(py) + " at window " + std::to_string(wx) +
                       "," + std::to_string(wy);
        }
    }
    const uint32_t black = Pixels::value_of(0, window.bytes);
    for (int y = 0; y < window.height; ++y)
        for (int x = 0; x < window.width; ++x)
            if ((x < r.x || x >= r.x + r.w || y < r.y || y >= r.y + r.h) && window.at(x, y) != black)
                return "border " + std::to_string(x) + "," + std::to_string(y) + " not black";
    return "";
}

TEST(WindowFrame, ShowsEveryPicturePixelScaledIntoTheCentredRectangle) {
    struct Case {
        int picture_w, picture_h, window_w, window_h, bytes;
    };
    const Case cases[] = {
        {640, 350, 960, 720, 4},  {640, 350, 1100, 700, 4}, {640, 350, 1280, 1024, 4},
        {640, 350, 641, 481, 4},  {720, 348, 760, 860, 4},  {720, 348, 1024, 768, 4},
        {640, 350, 1024, 768, 3}, {720, 348, 961, 721, 2},  {640, 350, 640, 480, 4},
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.picture_w) + "x" + std::to_string(c.picture_h) + " in " +
                                 std::to_string(c.window_w) + "x" + std::to_string(c.window_h) + ", " +
                                 std::to_string(c.bytes) + " bytes";
        const Picture p = test_picture(c.picture_w, c.picture_h);
        Pixels window(c.window_w, c.window_h, c.bytes);
        WindowFrame frame;
        EXPECT_TRUE(frame.take(p)) << what;
        const std::vector<FrameRect> changed = frame.draw(window.target());
        EXPECT_EQ(mismatch(window, p), "") << what;
        EXPECT_EQ(changed, (std::vector<FrameRect>{{0, 0, c.window_w, c.window_h}})) << what;
    }
}

// The window rows whose bytes differ between two copies.
std::set<int> differing_rows(const Pixels& a, const Pixels& b) {
    std::set<int> rows;
    const std::size_t row_bytes = static_cast<std::size_t>(a.width * a.bytes);
    for (int y = 0; y < a.height; ++y)
        if (std::memcmp(&a.data[y * row_bytes], &b.data[y * row_bytes], row_bytes) != 0) rows.insert(y);
    return rows;
}

TEST(WindowFrame, RedrawsOnlyTheRowsOfChangedPictureRows) {
    Picture p = test_picture(640, 350);
    Pixels window(960, 720, 4);
    WindowFrame frame;
    frame.take(p);
    frame.draw(window.target());

    // Nothing changed: nothing taken, nothing drawn.
    EXPECT_FALSE(frame.take(p));
    EXPECT_TRUE(frame.draw(window.target()).empty());

    const Pixels before = window;
    for (const int row : {100, 101, 200, 349})
        for (int x = 0; x < p.width; ++x) p.pixels[static_cast<std::size_t>(row * p.width + x)] ^= 8;
    ASSERT_TRUE(frame.take(p));
    const std::vector<FrameRect> changed = frame.draw(window.target());
    EXPECT_EQ(mismatch(window, p), "");

    // Exactly the rows showing the changed picture rows, in one rectangle per run.
    const FrameRect r = platform::picture_rect(960, 720);
    std::set<int> reported;
    for (const FrameRect& c : changed) {
        EXPECT_EQ(c.x, r.x);
        EXPECT_EQ(c.w, r.w);
        for (int y = c.y; y < c.y + c.h; ++y) reported.insert(y);
    }
    EXPECT_EQ(changed.size(), 3u) << "rows 100-101, 200 and 349";
    EXPECT_EQ(reported, differing_rows(before, window));
}

TEST(WindowFrame, PaletteTextModeAndNewTargetRedrawEverything) {
    Picture p = test_picture(640, 350);
    Pixels window(960, 720, 4);
    WindowFrame frame;
    frame.take(p);
    frame.draw(window.target());
    const FrameRect r = platform::picture_rect(960, 720);

    p.palette[3] = 0x123456;
    ASSERT_TRUE(frame.take(p));
    EXPECT_EQ(frame.draw(window.target()), (std::vector<FrameRect>{r}));
    EXPECT_EQ(mismatch(window, p), "");

    // Text mode: the monitor is black, border and picture alike.
    Picture text;
    ASSERT_TRUE(frame.take(text));
    EXPECT_EQ(frame.draw(window.target()), (std::vector<FrameRect>{r}));
    Picture black = test_picture(640, 350);
    black.palette.fill(0);
    EXPECT_EQ(mismatch(window, black), "");
    EXPECT_FALSE(frame.take(text));

    // A window of another size gets everything drawn anew, without a change of picture.
    frame.take(p);
    frame.draw(window.target());
    Pixels larger(1280, 1024, 4);
    EXPECT_EQ(frame.draw(larger.target()), (std::vector<FrameRect>{{0, 0, 1280, 1024}}));
    EXPECT_EQ(mismatch(larger, p), "");
    // Asked for it, the same window is drawn whole again.
    std::fill(larger.data.begin(), larger.data.end(), 0xAB);
    EXPECT_EQ(frame.draw(larger.target(), true), (std::vector<FrameRect>{{0, 0, 1280, 1024}}));
    EXPECT_EQ(mismatch(larger, p), "");
}

}  // namespace
