// A small program on the virtual PC for the front-end tests: a picture drawn
// with most of the graphics operations, then a mark for every key typed.
// S also sounds a tone of 440 Hz for 300 ms. Esc ends it with 0; a request
// to close the window ends it with 3.
#include <cstdio>

#include "platform/video/graphics.h"
#include "platform/input/keyboard.h"
#include "platform/frontend/start_up.h"
#include "platform/pc/video_device.h"
#include "platform/machine/speaker.h"

namespace {

using namespace platform;

constexpr int quit_exit_code = 3;

void draw_picture() {
    const int max_x = getmaxx();
    const int max_y = getmaxy();
    setpalette(3, 0x26);  // entry 3 no longer shows the standard cyan

    setcolor(15);
    rectangle(0, 0, max_x, max_y);
    for (int i = 0; i < 8; ++i) {
        setfillstyle(i % 3 == 0 ? fill::interleave : i % 3 == 1 ? fill::solid : fill::empty, 8 + i);
        bar(10 + i * 40, 10, 45 + i * 40, 60);
        rectangle(10 + i * 40, 10, 45 + i * 40, 60);
    }
    setfillstyle(fill::interleave, 3);
    bar3d(340, 20, 420, 70, 12, 1);

    setcolor(14);
    line(10, 70, max_x - 10, 90);
    moveto(10, 100);
    for (int x = 10; x <= 330; x += 20) lineto(x + 10, (x / 20) % 2 ? 100 : 130);
    setcolor(12);
    rectangle(440, 10, max_x - 10, 130);

    // Drawn past its viewport on every side: only the inside may show.
    setviewport(460, 30, max_x - 30, 110, 1);
    setfillstyle(fill::solid, 1);
    bar(-20, -20, 400, 400);
    setcolor(10);
    line(-50, 0, 300, 80);
    outtextxy(-12, 30, "clipped text");
    setviewport(0, 0, max_x, max_y, 1);

    setcolor(11);
    const char glyphs[] = {25, ' ', static_cast<char>(175), ' ', static_cast<char>(178), ' ', static_cast<char>(219),
                           0};
    outtextxy(10, 140, glyphs);
    setcolor(15);
    outtextxy(100, 140, "graphics demo: type keys, Esc ends");
}

// Each key prints its code on the next line, in a colour from the code.
void show_key(uint16_t key, int count) {
    const int line_height = textheight("0") + 2;
    const int lines = (getmaxy() - 160) / line_height;
    const int column = count / lines;
    const int row = count % lines;
    char text[16];
    std::snprintf(text, sizeof text, "%04X", key);
    setcolor(1 + key % 15);
    outtextxy(10 + column * 48, 160 + row * line_height, text);
    setfillstyle(fill::solid, key_char(key) % 16);
    bar(300, 160 + row * line_height, 300 + key_scan(key), 160 + row * line_height + line_height - 3);
}

int demo_main() {
    int drv = driver::detect, mode = 0;
    initgraph(&drv, &mode, "");
    if (const int result = graphresult(); result != graph_result::ok) {
        std::fprintf(stderr, "graphics_demo: no graphics (%d)\n", result);
        return 1;
    }
    if (drv == driver::ega || drv == driver::vga) {
        closegraph();
        mode = 1;
        initgraph(&drv, &mode, "");
    }
    draw_picture();
    for (int count = 0;; ++count) {
        const auto key = read_key_or_quit();
        if (!key) {
            closegraph();
            return quit_exit_code;
        }
        if (*key == make_key(scan::esc, 27)) break;
        show_key(*key, count);
        if (key_char(*key) == 's') beep(440, 300);
    }
    closegraph();
    return 0;
}

}  // namespace

int main() { platform::run_on_virtual_pc({.program = "graphics_demo", .video = &platform::video_device}, demo_main); }
