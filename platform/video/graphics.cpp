/*
 * Draws pixels, lines, bars, images and text into the display's shared Picture, one palette index
 * per byte. initgraph has to succeed first: it checks the request against the adapter and the mode
 * table, resets the global state g and sizes the picture; while the screen is closed nothing is
 * drawn. Public calls take viewport coordinates, add the viewport origin and pass screen
 * coordinates to the helpers ending in _abs. These work through a Paint, which holds the display
 * lock for the whole operation and signals the change once at its end. The palette is published
 * separately, so recolouring touches no pixels.
 */
#include "platform/video/graphics.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "platform/video/display.h"
#include "platform/video/font8x8.h"
#include "platform/machine/machine.h"

namespace platform {

namespace {

// One resolution a driver can be opened in. The driver and mode together are the key for
// find_mode, which takes the first match, so a pair must not occur twice. Mode numbers may have
// gaps: driver cga has 0, 1 and 4.
struct Mode {
    int driver;
    int mode;
    int width;
    int height;
    bool mono;
};

// clang-format off
constexpr std::array<Mode, 9> modes = {{
    {driver::cga, 0, 320, 200, false}, {driver::cga, 1, 320, 200, false},
    {driver::cga, 4, 640, 200, true},
    {driver::ega, 0, 640, 200, false}, {driver::ega, 1, 640, 350, false},
    {driver::herc_mono, 0, 720, 348, true},
    {driver::vga, 0, 640, 200, false}, {driver::vga, 1, 640, 350, false},
    {driver::vga, 2, 640, 480, false},
}};
// clang-format on

struct Viewport {
    // Screen coordinates, with all four edges inside the viewport; a full 640 x 350 view is 0, 0,
    // 639, 349.
    int left = 0, top = 0, right = 0, bottom = 0;
    // When this is false, clip_rect still limits drawing to the screen.
    bool clip = true;
};

// Everything the painter knows, in one place.
struct GraphicsState {
    bool open = false;
    int result = graph_result::ok;
    int driver = 0;
    int mode = 0;
    int width = 0;
    int height = 0;
    bool mono = false;
    // Kept as the caller passed it and reduced by stored_index at drawing time, so getcolor
    // returns the unreduced value.
    int colour = 15;
    int fill_pattern = fill::solid;
    int fill_colour = 15;
    Viewport view;
    // The current position is relative to the viewport; lineto adds the origin when it draws.
    int cp_x = 0, cp_y = 0;
    int text_size = 1;
    // Six-bit EGA colour numbers by stored index; publish_palette turns them into RGB.
    std::array<uint8_t, 16> palette = ega_default_palette;
};

// The display lock covers the Picture, not g, which is read and written without it, so calls into
// this layer belong on one thread.
GraphicsState g;

// Pattern 9, one byte a row; bit 7 is the leftmost pixel of each group of eight.
constexpr std::array<uint8_t, 8> interleave_rows = {0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33};

// A VGA also accepts the ega and cga drivers, and an EGA the cga driver, while a Hercules takes
// herc_mono alone. initgraph asks this before find_mode, so a driver the adapter cannot run gives
// not_detected and not invalid_mode.
bool adapter_supports(int drv) {
    switch (machine_settings().video) {
    case VideoAdapter::vga: return drv == driver::vga || drv == driver::ega || drv == driver::cga;
    case VideoAdapter::ega: return drv == driver::ega || drv == driver::cga;
    case VideoAdapter::hercules: return drv == driver::herc_mono;
    case VideoAdapter::cga: return drv == driver::cga;
    }
    return false;
}

const Mode* find_mode(int drv, int mode) {
    for (const Mode& m : modes)
        if (m.driver == drv && m.mode == mode) return &m;
    return nullptr;
}

// In mono any nonzero colour lights the pixel, so 16 gives 1. Otherwise the low four bits count:
// 16 gives 0 and 17 gives 1. Either way the result is a valid index into the 16 palette entries.
uint8_t stored_index(int colour) {
    if (g.mono) return colour != 0 ? 1 : 0;
    return static_cast<uint8_t>(colour & 15);
}

// The caller must hold the display lock. In mono g.palette is ignored: entry 0 is black and the
// rest white.
void publish_palette(Picture& p) {
    if (g.mono) {
        p.palette.fill(0xFFFFFF);
        p.palette[0] = 0x000000;
    } else {
        for (std::size_t i = 0; i < p.palette.size(); ++i) p.palette[i] = ega_rgb(g.palette[i]);
    }
}

// The clip rectangle in screen coordinates.
struct Clip {
    int x0, y0, x1, y1;
    bool empty() const { return x0 > x1 || y0 > y1; }
};

// Intersects the screen with the viewport, edges included. With clipping off, the screen bounds
// remain, so a clipped write cannot leave the pixel buffer.
Clip clip_rect() {
    Clip c{0, 0, g.width - 1, g.height - 1};
    if (g.view.clip) {
        c.x0 = std::max(c.x0, g.view.left);
        c.y0 = std::max(c.y0, g.view.top);
        c.x1 = std::min(c.x1, g.view.right);
        c.y1 = std::min(c.y1, g.view.bottom);
    }
    return c;
}

// A drawing operation: holds the picture, and tells the front-end afterwards.
class Paint {
public:
    // Members are initialised in declaration order, so the lock is held before the picture is
    // fetched. The mutex is not recursive: a thread may have only one Paint at a time, which is
    // why the helpers take it by reference and do not make their own.
    Paint() : lock_(display().lock()), pic_(display().picture()), clip_(clip_rect()) {}
    // The lock is released before the signal, so whoever reacts to the change by locking the
    // display does not wait for this object.
    ~Paint() {
        lock_.unlock();
        display().changed();
    }
    Paint(const Paint&) = delete;
    Paint& operator=(const Paint&) = delete;

    const Clip& clip() const { return clip_; }
    // The row stride is g.width, which initgraph also gives the picture. y is not checked here.
    uint8_t* row(int y) { return pic_.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(g.width); }

    // Absolute screen coordinates; clipped here.
    void plot(int x, int y, uint8_t index) {
        if (x < clip_.x0 || x > clip_.x1 || y < clip_.y0 || y > clip_.y1) return;
        row(y)[x] = index;
    }
    // Callers clip.
    void span(int x0, int x1, int y, uint8_t index) { std::fill(row(y) + x0, row(y) + x1 + 1, index); }

private:
    std::unique_lock<std::mutex> lock_;
    Picture& pic_;
    Clip clip_;
};

// Fills with the current fill style, both corners included. The corners are put in order before
// clipping, since clipping a reversed pair would make it look empty.
void fill_rect_abs(Paint& p, int x0, int y0, int x1, int y1) {
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    const Clip& c = p.clip();
    x0 = std::max(x0, c.x0);
    y0 = std::max(y0, c.y0);
    x1 = std::min(x1, c.x1);
    y1 = std::min(y1, c.y1);
    if (x0 > x1 || y0 > y1) return;
    const uint8_t fg = stored_index(g.fill_colour);
    for (int y = y0; y <= y1; ++y) {
        if (g.fill_pattern == fill::empty) {
            p.span(x0, x1, y, 0);
        } else if (g.fill_pattern == fill::interleave) {
            // The pattern is tied to screen coordinates, not to the bar's corner, so neighbouring
            // bars join without a seam. With 0xCC on row 0, pixels 0, 1, 4 and 5 of each eight get
            // the fill colour and the others 0; row 1 is the reverse.
            const uint8_t bits = interleave_rows[static_cast<std::size_t>(y & 7)];
            uint8_t* r = p.row(y);
            for (int x = x0; x <= x1; ++x) r[x] = (bits & (0x80 >> (x & 7))) ? fg : 0;
        } else {
            p.span(x0, x1, y, fg);
        }
    }
}

// Bresenham's algorithm in integers for all directions, both end points drawn. From (0,0) to
// (3,1), dx is 3, dy is -1 and err starts at 2; the points are (0,0), (1,0), (2,1), (3,1).
// Clipping is done per pixel in plot, so a line that leaves the clip rectangle keeps its slope.
void line_abs(Paint& p, int x1, int y1, int x2, int y2) {
    const uint8_t index = stored_index(g.colour);
    const int dx = std::abs(x2 - x1), sx = x1 < x2 ? 1 : -1;
    const int dy = -std::abs(y2 - y1), sy = y1 < y2 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        p.plot(x1, y1, index);
        if (x1 == x2 && y1 == y2) break;
        // Both tests use this one value although err changes between them; a diagonal step passes
        // both.
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x1 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y1 += sy;
        }
    }
}

// Each corner belongs to two lines, which does no harm because plot stores the index and does not
// combine it with the old one.
void rectangle_abs(Paint& p, int left, int top, int right, int bottom) {
    line_abs(p, left, top, right, top);
    line_abs(p, right, top, right, bottom);
    line_abs(p, right, bottom, left, bottom);
    line_abs(p, left, bottom, left, top);
}

int ax(int x) { return g.view.left + x; }
int ay(int y) { return g.view.top + y; }

constexpr std::size_t image_header_bytes = 4;

// Mono packs eight pixels a byte and colour two, rounded up to whole bytes: a width of 9 takes 2
// bytes or 5. The layout depends on the open mode, so an image must be put back in the same kind
// of mode.
std::size_t image_row_bytes(int width) {
    return g.mono ? static_cast<std::size_t>((width + 7) / 8) : static_cast<std::size_t>((width + 1) / 2);
}

}  // namespace

void initgraph(int* drv, int* mode, const char*) {
    if (!drv || !mode) {
        g.result = graph_result::invalid_driver;
        return;
    }
    // Detection writes the choice into the caller's variables, then passes through the same checks
    // as an explicit request.
    if (*drv == driver::detect) {
        switch (machine_settings().video) {
        case VideoAdapter::vga:
            *drv = driver::vga;
            *mode = 2;
            break;
        case VideoAdapter::ega:
            *drv = driver::ega;
            *mode = 1;
            break;
        case VideoAdapter::hercules:
            *drv = driver::herc_mono;
            *mode = 0;
            break;
        case VideoAdapter::cga:
            *drv = driver::cga;
            *mode = 4;
            break;
        }
    }
    if (!adapter_supports(*drv)) {
        g.result = graph_result::not_detected;
        return;
    }
    const Mode* m = find_mode(*drv, *mode);
    if (!m) {
        g.result = graph_result::invalid_mode;
        return;
    }
    // Reached only when both checks have passed, so a refused request leaves an open screen as it
    // was. The reset also returns the palette, the text size and the result to their defaults.
    g = GraphicsState{};
    g.open = true;
    g.driver = m->driver;
    g.mode = m->mode;
    g.width = m->width;
    g.height = m->height;
    g.mono = m->mono;
    // getmaxcolor reads g.mono, so this must come after the mode is stored: 1 in mono, 15
    // otherwise.
    g.colour = g.fill_colour = getmaxcolor();
    g.view = Viewport{0, 0, g.width - 1, g.height - 1, true};
    {
        // Size, pixels and palette change under one lock, so no other holder of the lock sees a
        // new width with an old buffer.
        auto lock = display().lock();
        Picture& p = display().picture();
        p.width = g.width;
        p.height = g.height;
        p.text_mode = false;
        p.pixels.assign(static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height), 0);
        publish_palette(p);
    }
    display().changed();
}

void closegraph() {
    if (!g.open) return;
    g.open = false;
    {
        auto lock = display().lock();
        Picture& p = display().picture();
        // Leaves a blank 640 x 350 text picture behind. g keeps the old size, but with g.open
        // false nothing indexes the picture by it.
        p.text_mode = true;
        p.width = 640;
        p.height = 350;
        p.pixels.assign(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height), 0);
    }
    display().changed();
}

int graphresult() {
    const int r = g.result;
    g.result = graph_result::ok;
    return r;
}

const char* getdrivername() {
    if (!g.open) return "";
    switch (g.driver) {
    case driver::cga: return "CGA";
    case driver::ega:
    case driver::vga: return "EGAVGA";
    case driver::herc_mono: return "HERC";
    default: return "";
    }
}

int getmaxx() { return g.open ? g.width - 1 : 0; }
int getmaxy() { return g.open ? g.height - 1 : 0; }
int getmaxcolor() { return g.mono ? 1 : 15; }

void setcolor(int colour) { g.colour = colour; }
int getcolor() { return g.colour; }

// Changes palette entry 0, so existing pixels of index 0 change colour with it. The argument is a
// colour from 0 to 15, looked up in the default palette, whereas setpalette takes the six-bit EGA
// value itself.
void setbkcolor(int colour) {
    if (!g.open || g.mono) return;
    g.palette[0] = ega_default_palette[static_cast<std::size_t>(colour & 15)];
    {
        auto lock = display().lock();
        publish_palette(display().picture());
    }
    display().changed();
}

void setpalette(int entry, int value) {
    if (!g.open || g.mono) return;
    g.palette[static_cast<std::size_t>(entry & 15)] = static_cast<uint8_t>(value & 63);
    {
        auto lock = display().lock();
        publish_palette(display().picture());
    }
    display().changed();
}

void setfillstyle(int pattern, int colour) {
    g.fill_pattern = pattern;
    g.fill_colour = colour;
}

void putpixel(int x, int y, int colour) {
    if (!g.open) return;
    Paint p;
    p.plot(ax(x), ay(y), stored_index(colour));
}

// Returns the stored index, 0 or 1 in mono. The viewport moves the point but does not clip it;
// points off the screen read as 0.
unsigned getpixel(int x, int y) {
    if (!g.open) return 0;
    x = ax(x);
    y = ay(y);
    if (x < 0 || y < 0 || x >= g.width || y >= g.height) return 0;
    auto lock = display().lock();
    const Picture& p = display().picture();
    return p.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(g.width) + static_cast<std::size_t>(x)];
}

void bar(int left, int top, int right, int bottom) {
    if (!g.open) return;
    Paint p;
    fill_rect_abs(p, ax(left), ay(top), ax(right), ay(bottom));
}

void bar3d(int left, int top, int right, int bottom, int depth, int top_flag) {
    if (!g.open) return;
    // The receding edges below start from right and top, so the corners must be in order before
    // they are drawn.
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    Paint p;
    fill_rect_abs(p, ax(left), ay(top), ax(right), ay(bottom));
    rectangle_abs(p, ax(left), ay(top), ax(right), ay(bottom));
    if (depth > 0) {
        // The depth edges rise three quarters of their width, rounded down: a depth of 10 gives a
        // rise of 7.
        const int rise = depth * 3 / 4;
        line_abs(p, ax(right), ay(bottom), ax(right + depth), ay(bottom - rise));
        line_abs(p, ax(right + depth), ay(bottom - rise), ax(right + depth), ay(top - rise));
        if (top_flag) {
            line_abs(p, ax(right), ay(top), ax(right + depth), ay(top - rise));
            line_abs(p, ax(left), ay(top), ax(left + depth), ay(top - rise));
            line_abs(p, ax(left + depth), ay(top - rise), ax(right + depth), ay(top - rise));
        }
    }
}

void rectangle(int left, int top, int right, int bottom) {
    if (!g.open) return;
    Paint p;
    rectangle_abs(p, ax(left), ay(top), ax(right), ay(bottom));
}

void line(int x1, int y1, int x2, int y2) {
    if (!g.open) return;
    Paint p;
    line_abs(p, ax(x1), ay(y1), ax(x2), ay(y2));
}

void moveto(int x, int y) {
    g.cp_x = x;
    g.cp_y = y;
}

void lineto(int x, int y) {
    if (g.open) {
        Paint p;
        line_abs(p, ax(g.cp_x), ay(g.cp_y), ax(x), ay(y));
    }
    // The position moves even when the screen is closed and nothing was drawn.
    moveto(x, y);
}

int getx() { return g.cp_x; }
int gety() { return g.cp_y; }

void setviewport(int left, int top, int right, int bottom, int clip) {
    if (!g.open) return;
    // A refused viewport leaves the old one and the current position in place. As an accepted one
    // lies within the screen, clearviewport can call span without clipping.
    if (left < 0 || top < 0 || right >= g.width || bottom >= g.height || left > right || top > bottom) {
        g.result = graph_result::error;
        return;
    }
    g.view = Viewport{left, top, right, bottom, clip != 0};
    moveto(0, 0);
}

void clearviewport() {
    if (!g.open) return;
    {
        Paint p;
        for (int y = g.view.top; y <= g.view.bottom; ++y) p.span(g.view.left, g.view.right, y, 0);
    }
    moveto(0, 0);
}

// For a 9 x 2 image in colour this is 4 + 5 * 2 = 14 bytes. getimage writes exactly this much, so
// the buffer must be at least as large.
unsigned imagesize(int left, int top, int right, int bottom) {
    const int w = std::abs(right - left) + 1;
    const int h = std::abs(bottom - top) + 1;
    return static_cast<unsigned>(image_header_bytes + image_row_bytes(w) * static_cast<std::size_t>(h));
}

void getimage(int left, int top, int right, int bottom, void* buffer) {
    if (!g.open || !buffer) return;
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    const int w = right - left + 1, h = bottom - top + 1;
    auto* out = static_cast<uint8_t*>(buffer);
    // The header holds width and height less one, low byte first: a width of 320 is stored as
    // 0x3F, 0x01.
    out[0] = static_cast<uint8_t>((w - 1) & 0xFF);
    out[1] = static_cast<uint8_t>((w - 1) >> 8);
    out[2] = static_cast<uint8_t>((h - 1) & 0xFF);
    out[3] = static_cast<uint8_t>((h - 1) >> 8);
    const std::size_t row_bytes = image_row_bytes(w);
    uint8_t* data = out + image_header_bytes;
    // The pixels are merged in with OR below, so the bytes must start at zero; this also makes the
    // parts off the screen read as 0.
    std::memset(data, 0, row_bytes * static_cast<std::size_t>(h));
    auto lock = display().lock();
    const Picture& pic = display().picture();
    for (int j = 0; j < h; ++j) {
        const int y = ay(top + j);
        if (y < 0 || y >= g.height) continue;
        uint8_t* r = data + row_bytes * static_cast<std::size_t>(j);
        const uint8_t* src = pic.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(g.width);
        for (int i = 0; i < w; ++i) {
            const int x = ax(left + i);
            if (x < 0 || x >= g.width) continue;
            const uint8_t v = src[x];
            if (g.mono) {
                if (v) r[i / 8] = static_cast<uint8_t>(r[i / 8] | (0x80 >> (i % 8)));
            } else {
                // An even pixel goes into the high half of the byte and an odd one into the low
                // half; putimage unpacks them the same way.
                r[i / 2] = static_cast<uint8_t>(r[i / 2] | ((i % 2) ? v : v << 4));
            }
        }
    }
}

void putimage(int left, int top, const void* buffer, int op) {
    if (!g.open || !buffer) return;
    const auto* in = static_cast<const uint8_t*>(buffer);
    // The size comes from the header getimage wrote, so the buffer must hold all the rows it
    // promises.
    const int w = (in[0] | (in[1] << 8)) + 1;
    const int h = (in[2] | (in[3] << 8)) + 1;
    const std::size_t row_bytes = image_row_bytes(w);
    const uint8_t* data = in + image_header_bytes;
    Paint p;
    const Clip& c = p.clip();
    for (int j = 0; j < h; ++j) {
        const int y = ay(top + j);
        if (y < c.y0 || y > c.y1) continue;
        const uint8_t* r = data + row_bytes * static_cast<std::size_t>(j);
        uint8_t* dst = p.row(y);
        for (int i = 0; i < w; ++i) {
            const int x = ax(left + i);
            if (x < c.x0 || x > c.x1) continue;
            const uint8_t v = g.mono ? static_cast<uint8_t>((r[i / 8] >> (7 - i % 8)) & 1)
                                     : static_cast<uint8_t>((i % 2) ? (r[i / 2] & 15) : (r[i / 2] >> 4));
            // Putting the same image twice with put_xor restores what was there. Any other op
            // copies, including pixels of index 0.
            dst[x] = (op == put_xor) ? static_cast<uint8_t>(dst[x] ^ v) : v;
        }
    }
}

// Font and direction are ignored; a size below 1 becomes 1, so text has a height and moves
// forward.
void settextstyle(int, int, int size) { g.text_size = std::max(1, size); }

// Draws only the set bits of each glyph, leaving the background as it is, and does not move the
// current position. Control codes such as a newline are drawn as glyphs.
void outtextxy(int x, int y, const char* text) {
    if (!g.open || !text) return;
    const uint8_t index = stored_index(g.colour);
    const int size = g.text_size;
    Paint p;
    int cx = ax(x);
    const int cy = ay(y);
    for (const char* s = text; *s; ++s, cx += 8 * size) {
        // Through unsigned char, codes from 0x80 up index entries 128 to 255; a signed char would
        // give a negative index.
        const auto& glyph = cp437_font[static_cast<unsigned char>(*s)];
        for (int row = 0; row < 8; ++row) {
            const uint8_t bits = glyph[static_cast<std::size_t>(row)];
            if (!bits) continue;
            for (int col = 0; col < 8; ++col) {
                if (!(bits & (0x80 >> col))) continue;
                // Each set bit becomes a square of size x size pixels; at size 2 a glyph is 16 x
                // 16 and the next starts 16 further on.
                for (int sy = 0; sy < size; ++sy)
                    for (int sx = 0; sx < size; ++sx) p.plot(cx + col * size + sx, cy + row * size + sy, index);
            }
        }
    }
}

int textheight(const char*) { return 8 * g.text_size; }
int textwidth(const char* text) { return text ? static_cast<int>(std::strlen(text)) * 8 * g.text_size : 0; }

}  // namespace platform
