// A small program on the virtual PC for the headless tests: shows on standard
// output the keys it reads, and runs a few commands keyed by a character.
#include <cstdio>
#include <cstring>

#include "platform/video/graphics.h"
#include "platform/dos/console.h"
#include "platform/input/keyboard.h"
#include "platform/frontend/start_up.h"
#include "platform/pc/video_device.h"
#include "platform/machine/speaker.h"

namespace {

void open_graphics() {
    int driver = platform::driver::detect, mode = 0;
    platform::initgraph(&driver, &mode, "");
    if (std::strstr(platform::getdrivername(), "EGA")) {
        platform::closegraph();
        mode = 1;
        platform::initgraph(&driver, &mode, "");
    }
}

// Three 10 x 10 squares in colours 1, 6 and 8 along the top left.
void draw_squares() {
    for (const int colour : {1, 6, 8}) {
        const int left = colour == 1 ? 0 : colour == 6 ? 10 : 20;
        platform::setfillstyle(platform::fill::solid, colour);
        platform::bar(left, 0, left + 9, 9);
    }
}

int probe_main() {
    open_graphics();
    std::puts("ready");
    for (;;) {
        const uint16_t key = platform::read_key();
        std::printf("key %04X\n", key);
        switch (platform::key_char(key)) {
        case '+':  // the value editor's habit: drop what was typed ahead
        case 'f':
            platform::console::flush_keyboard();
            std::puts("flushed");
            break;
        case 'c': {
            const unsigned first = platform::console::read_char();
            const unsigned second = platform::console::read_char();
            std::printf("chars %02X %02X\n", first, second);
            break;
        }
        case 'p': {
            const unsigned first = platform::console::read_char();
            const unsigned next = platform::read_key();
            const unsigned owed = platform::console::read_char();
            std::printf("char %02X then key %04X then char %02X\n", first, next, owed);
            break;
        }
        case 't':
            if (const auto taken = platform::take_key()) std::printf("took %04X\n", *taken);
            else std::puts("took nothing");
            break;
        case 'b':
            platform::beep(3000, 500);
            platform::beep(1000, 300);
            break;
        case 'd': draw_squares(); break;
        case 'q': return 0;
        default: break;
        }
    }
}

}  // namespace

int main() { platform::run_on_virtual_pc({.program = "keyboard_probe", .video = &platform::video_device}, probe_main); }
