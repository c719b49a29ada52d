#include "logo/title_art.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "platform/video/ega_colours.h"

namespace logo {

namespace {

namespace colour {
constexpr uint8_t black = 0, blue = 1, cyan = 3, red = 4, brown = 6, light_grey = 7, dark_grey = 8;
constexpr uint8_t light_blue = 9, light_green = 10, light_cyan = 11, light_red = 12, yellow = 14, white = 15;
}  // namespace colour

// A 5 x 7 dot-matrix face for the few characters the picture needs; bit 4 is
// the leftmost dot of a row.
struct Glyph {
    char character;
    std::array<uint8_t, 7> rows;
};

// clang-format off
constexpr std::array<Glyph, 24> glyphs = {{
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}}, {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x13, 0x0F}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}}, {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}}, {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}}, {'e', {0x00, 0x00, 0x0E, 0x11, 0x1F, 0x10, 0x0E}},
    {'r', {0x00, 0x00, 0x16, 0x19, 0x10, 0x10, 0x10}}, {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {' ', {0, 0, 0, 0, 0, 0, 0}},                      {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
}};
// clang-format on

const Glyph& glyph_for(char c) {
    for (const Glyph& g : glyphs)
        if (g.character == c) return g;
    return glyphs[22];  // blank
}

bool dot(const Glyph& g, int col, int row) {
    if (col < 0 || col > 4 || row < 0 || row > 6) return false;
    return (g.rows[static_cast<std::size_t>(row)] >> (4 - col)) & 1u;
}

// Ordered 4 x 4 dithering thresholds, 0..15.
constexpr std::array<std::array<int, 4>, 4> bayer = {{{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}}};

class Canvas {
public:
    Canvas() : pixels_(static_cast<std::size_t>(title_width) * title_height, colour::black) {}

    void plot(int x, int y, uint8_t c) {
        if (x < 0 || y < 0 || x >= title_width || y >= title_height) return;
        pixels_[static_cast<std::size_t>(y) * title_width + static_cast<std::size_t>(x)] = c;
    }
    void fill(int x0, int y0, int x1, int y1, uint8_t c) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) plot(x, y, c);
    }
    // Mixes two colours: share (0..16) sixteenths of the second.
    void dither(int x0, int y0, int x1, int y1, uint8_t a, uint8_t b, int share) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                plot(x, y, bayer[static_cast<std::size_t>(y & 3)][static_cast<std::size_t>(x & 3)] < share ? b : a);
    }
    std::vector<uint8_t>& pixels() { return pixels_; }

private:
    std::vector<uint8_t> pixels_;
};

// The title's letters: each dot a tile with a lit top and left edge and a dark
// bottom and right edge where the letter ends, filled with a vertical blend.
void draw_tiled_text(Canvas& c, int x0, int y0, int scale, std::string_view text) {
    const int pitch = 6 * scale;
    const int height = 7 * scale;
    // Shadow first, so the letters stand above it.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const Glyph& g = glyph_for(text[i]);
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col)
                if (dot(g, col, row)) {
                    const int x = x0 + static_cast<int>(i) * pitch + col * scale + scale / 3;
                    const int y = y0 + row * scale + scale / 3;
                    c.fill(x, y, x + scale - 1, y + scale - 1, colour::black);
                }
    }
    const int edge = std::max(2, scale / 6);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const Glyph& g = glyph_for(text[i]);
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col) {
                if (!dot(g, col, row)) continue;
                const int x = x0 + static_cast<int>(i) * pitch + col * scale;
                const int y = y0 + row * scale;
                for (int yy = 0; yy < scale; ++yy) {
                    // Yellow at the top, through light red to red at the foot.
                    const int depth = ((y + yy - y0) * 32) / height;  // 0..31
                    const uint8_t a = depth < 16 ? colour::yellow : colour::light_red;
                    const uint8_t b = depth < 16 ? colour::light_red : colour::red;
                    c.dither(x, y + yy, x + scale - 1, y + yy, a, b, depth % 16);
                }
                if (!dot(g, col, row - 1)) c.fill(x, y, x + scale - 1, y + edge - 1, colour::white);
                if (!dot(g, col - 1, row)) c.fill(x, y, x + edge - 1, y + scale - 1, colour::white);
                if (!dot(g, col, row + 1)) c.fill(x, y + scale - edge, x + scale - 1, y + scale - 1, colour::brown);
                if (!dot(g, col + 1, row)) c.fill(x + scale - edge, y, x + scale - 1, y + scale - 1, colour::brown);
            }
    }
}

// Plain dot-matrix text with a one-dot shadow.
void draw_text(Canvas& c, int x0, int y0, int scale, std::string_view text, uint8_t ink, uint8_t shadow) {
    for (int pass = 0; pass < 2; ++pass) {
        const int shift = pass == 0 ? std::max(1, scale / 2) : 0;
        const uint8_t colour = pass == 0 ? shadow : ink;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const Glyph& g = glyph_for(text[i]);
            for (int row = 0; row < 7; ++row)
                for (int col = 0; col < 5; ++col)
                    if (dot(g, col, row)) {
                        const int x = x0 + static_cast<int>(i) * 6 * scale + col * scale + shift;
                        const int y = y0 + row * scale + shift;
                        c.fill(x, y, x + scale - 1, y + scale - 1, colour);
                    }
        }
    }
}

constexpr int text_width(int scale, std::string_view text) { return static_cast<int>(text.size()) * 6 * scale - scale; }

void draw_centred(Canvas& c, int y, int scale, std::string_view text, uint8_t ink, uint8_t shadow) {
    draw_text(c, (title_width - text_width(scale, text)) / 2, y, scale, text, ink, shadow);
}

void draw_background(Canvas& c) {
    // Night blue, darkening towards the top, with a frame in the module's colours.
    c.fill(0, 0, title_width - 1, title_height - 1, colour::blue);
    for (int band = 0; band < 8; ++band)
        c.dither(0, band * 4, title_width - 1, band * 4 + 3, colour::black, colour::blue, band * 2);
    for (int y = 40; y < 170; y += 8) {
        // Speed lines behind the title, fading out at both ends.
        for (int x = 14; x < title_width - 14; ++x) {
            const int from_edge = std::min(x - 14, title_width - 15 - x);
            if (bayer[static_cast<std::size_t>(y & 3)][static_cast<std::size_t>(x & 3)] < std::min(16, from_edge / 8))
                c.plot(x, y, colour::light_blue);
        }
    }
    c.fill(4, 4, title_width - 5, 5, colour::light_cyan);
    c.fill(4, title_height - 6, title_width - 5, title_height - 5, colour::light_cyan);
    c.fill(4, 4, 5, title_height - 5, colour::light_cyan);
    c.fill(title_width - 6, 4, title_width - 5, title_height - 5, colour::light_cyan);
    c.fill(8, 8, title_width - 9, 8, colour::cyan);
    c.fill(8, title_height - 9, title_width - 9, title_height - 9, colour::cyan);
    c.fill(8, 8, 8, title_height - 9, colour::cyan);
    c.fill(title_width - 9, 8, title_width - 9, title_height - 9, colour::cyan);
}

// A sound wave running into the keyboard: the module's output.
void draw_wave(Canvas& c, int y_mid, int x0, int x1) {
    int previous = y_mid;
    for (int x = x0; x <= x1; ++x) {
        const double t = static_cast<double>(x - x0) / static_cast<double>(x1 - x0);
        const double envelope = std::sin(t * 3.14159265358979);
        const int y = y_mid + static_cast<int>(std::lround(10.0 * envelope * std::sin(t * 6.2831853 * 9.0)));
        const int lo = std::min(previous, y), hi = std::max(previous, y);
        c.fill(x, lo, x, hi + 1, colour::light_green);
        previous = y;
    }
}

void draw_keyboard(Canvas& c, int x0, int y0, int keys, int key_width, int height) {
    const int x1 = x0 + keys * key_width;
    c.fill(x0 - 4, y0 - 4, x1 + 3, y0 + height + 3, colour::dark_grey);
    c.fill(x0 - 4, y0 - 4, x1 + 3, y0 - 3, colour::light_grey);
    for (int k = 0; k < keys; ++k) {
        const int kx = x0 + k * key_width;
        c.fill(kx, y0, kx + key_width - 2, y0 + height - 1, colour::white);
        c.fill(kx, y0 + height - 4, kx + key_width - 2, y0 + height - 1, colour::light_grey);
    }
    // Black keys after C, D, F, G and A of every octave.
    for (int k = 0; k + 1 < keys; ++k) {
        const int note = k % 7;
        if (note == 2 || note == 6) continue;
        const int bx = x0 + (k + 1) * key_width - key_width / 3 - 1;
        c.fill(bx, y0, bx + (2 * key_width) / 3 - 1, y0 + (height * 3) / 5, colour::black);
        c.fill(bx + 2, y0, bx + 3, y0 + (height * 3) / 5 - 3, colour::dark_grey);
    }
}

constexpr std::array<uint8_t, 25> crtc_mode_0x10 = {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00,
                                                    0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x83, 0x85,
                                                    0x5D, 0x28, 0x0F, 0x63, 0xBA, 0xE3, 0xFF};

constexpr std::string_view title = "QUODAL";
constexpr int title_scale = 16;
constexpr int title_x = (title_width - text_width(title_scale, title)) / 2;
constexpr int title_y = 28;
// The icon's square holds the whole first letter with its shadow (a third of
// a dot).
static_assert(initial_left <= title_x && initial_top <= title_y);
static_assert(title_x + 5 * title_scale + title_scale / 3 <= initial_left + initial_size);
static_assert(title_y + 7 * title_scale + title_scale / 3 <= initial_top + initial_size);

}  // namespace

std::vector<uint8_t> draw_title_initial() {
    Canvas c;
    draw_background(c);
    draw_tiled_text(c, title_x, title_y, title_scale, title.substr(0, 1));
    return std::move(c.pixels());
}

TitleArt draw_title_art() {
    Canvas c;
    draw_background(c);
    draw_tiled_text(c, title_x, title_y, title_scale, title);
    constexpr std::string_view version = "Ver. 1.10";
    draw_text(c, title_width - 40 - text_width(5, version), 150, 5, version, colour::light_cyan, colour::black);
    draw_centred(c, 200, 2, "MIDI TIMBRE EDITOR AND LIBRARIAN", colour::white, colour::black);
    draw_centred(c, 220, 2, "FOR THE SOUND MODULE", colour::yellow, colour::black);
    draw_wave(c, 254, 40, title_width - 41);
    draw_keyboard(c, 40, 276, 28, 20, 56);

    TitleArt art;
    art.pixels = std::move(c.pixels());
    for (unsigned p = 0; p < 4; ++p) {
        std::vector<uint8_t>& plane = art.planes[p];
        plane.assign(title_plane_size, 0);
        for (int y = 0; y < title_height; ++y)
            for (int x = 0; x < title_width; ++x)
                if ((art.pixels[static_cast<std::size_t>(y) * title_width + static_cast<std::size_t>(x)] >> p) & 1u)
                    plane[static_cast<std::size_t>(y * title_bytes_per_line + x / 8)] |=
                        static_cast<uint8_t>(0x80u >> (x % 8));
    }
    art.palette = platform::ega_default_palette;
    art.overscan = 0;
    // The DAC gives entry n the EGA colour n, so EGA and VGA show the same picture.
    for (unsigned n = 0; n < 64; ++n) {
        const uint32_t rgb = platform::ega_rgb(n);
        art.dac[3 * n] = static_cast<uint8_t>((rgb >> 16) >> 2);
        art.dac[3 * n + 1] = static_cast<uint8_t>(((rgb >> 8) & 0xFF) >> 2);
        art.dac[3 * n + 2] = static_cast<uint8_t>((rgb & 0xFF) >> 2);
    }
    art.registers.crtc = crtc_mode_0x10;
    art.registers.attribute_mode = 0x01;
    art.registers.graphics_mode = 0x00;
    art.registers.misc_output = 0xA3;
    art.registers.enable_set_reset = 0x00;
    art.registers.data_rotate = 0x00;
    art.registers.read_map_select = 0x00;
    art.registers.clocking_mode = 0x01;
    art.registers.memory_mode = 0x06;
    return art;
}

std::vector<uint8_t> build_picture_block(const TitleArt& art) {
    std::array<std::vector<uint8_t>, 4> packed;
    for (std::size_t p = 0; p < 4; ++p) packed[p] = encode_plane(art.planes[p]);

    PictureHeader h;
    h.mode_byte = mode_has_vga_data | mode_ega_graphics;
    h.plane_size = title_plane_size;
    h.palette = art.palette;
    h.overscan = art.overscan;
    for (std::size_t p = 0; p < 4; ++p) h.block_sizes[p] = static_cast<uint16_t>(packed[p].size());
    h.register_set_flag = 1;
    h.last_column = title_width - 1;
    h.last_row = title_height - 1;
    h.plane_count = 4;
    h.bytes_per_line = title_bytes_per_line;

    constexpr std::string_view mark = "GRQDL55 1.10";
    static_assert(mark.size() == mark_size);
    std::vector<uint8_t> block(mark.begin(), mark.end());
    const auto header = serialise_header(h);
    block.insert(block.end(), header.begin(), header.end());
    block.insert(block.end(), art.dac.begin(), art.dac.end());
    const auto registers = serialise_register_block(art.registers);
    block.insert(block.end(), registers.begin(), registers.end());
    for (const auto& p : packed) block.insert(block.end(), p.begin(), p.end());
    return block;
}

}  // namespace logo
