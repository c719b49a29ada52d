// The tone list: the names of one card's 128 tones, 32 to a page.
#include "platform/video/graphics.h"
#include "platform/input/keyboard.h"
#include "shell/shell.h"
#include "tones/tones.h"

namespace tones {

namespace {

using shell::colour_mode;
using shell::screen_x;
using shell::screen_y;

constexpr int pages = 4;

void draw_page(int page) {
    for (int column = 0; column < 2; ++column) {
        for (int row = 0; row < 16; ++row) {
            const int n = 32 * page + 16 * column + row + 1;
            shell::field_print(17, screen_x(355 + 132 * column), screen_y(20 + 13 * row), "%3d. %s", n,
                               tone_names[static_cast<std::size_t>(n - 1)].data());
        }
    }
    if (colour_mode()) platform::setcolor(1);
    platform::outtextxy(screen_x(420), screen_y(290), "<PgUp - PgDn>");
}

}  // namespace

void show_tone_list() {
    const int left = screen_x(345), top = screen_y(16), right = screen_x(627), bottom = screen_y(320);
    shell::popup_open(left, top, right, bottom, 58);
    if (colour_mode()) platform::setcolor(3);
    int page = 0;
    for (;;) {
        draw_page(page);
        const uint16_t key = shell::read_key();
        if (platform::key_char(key) != 0) break;
        const uint8_t scan = platform::key_scan(key);
        if (scan == platform::scan::pgdn) page = (page + 1) % pages;
        else if (scan == platform::scan::pgup) page = (page + pages - 1) % pages;
        else break;
        // Repaint the face with the fill the box was opened with.
        if (colour_mode()) platform::setcolor(15);
        platform::bar3d(left, top, right, bottom, 0, 0);
        if (colour_mode()) platform::setcolor(3);
    }
    shell::popup_close(left, top);
}

void tone_list_command() {
    if (choose_tone_card() == 0) show_tone_list();
}

}  // namespace tones
