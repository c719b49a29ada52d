// Graphics start-up and pop-up boxes.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/machine/exit.h"
#include "shell/invariant.h"
#include "shell/shell.h"

namespace shell {

namespace {

void* popup_buffer;

// Set while the out-of-memory message is being shown for a failed pop-up box, so that a
// second failure (the message's own box) ends at once instead of recursing.
bool out_of_memory;

void unsupported_adapter_exit() {
    platform::closegraph();
    std::fputs("Sorry, your video card is not supported by QUODAL 1.10\n\n", stdout);
    std::fputs("Accepted video cards are:\n", stdout);
    std::fputs("    - VGA\n     -EGA\n     -Hercules\n", stdout);
    platform::exit_process(0);
}

}  // namespace

void graphics_start() {
    int driver = platform::driver::detect;
    int mode = 0;
    platform::initgraph(&driver, &mode, "");
    const char* name = platform::getdrivername();
    if (std::strstr(name, "EGA")) {
        platform::closegraph();
        mode = 1;
        platform::initgraph(&driver, &mode, "");
    } else if (!std::strstr(name, "HERC")) {
        unsupported_adapter_exit();
    }
    set_screen_scale();
    if (platform::graphresult() != platform::graph_result::ok) {
        std::fputs("Graphics error initialization!", stdout);
        platform::exit_process(1);
    }
}

void* allocate(std::size_t bytes, bool zeroed) {
    void* p = zeroed ? std::calloc(bytes, 1) : std::malloc(bytes);
    if (!p) {
        message_box(message::out_of_memory);
        fatal_exit();
    }
    return p;
}

void popup_open(int left, int top, int right, int bottom, int face) {
    const int x2 = static_cast<int>(static_cast<float>(right) + 10 * scale_x);
    const int y2 = static_cast<int>(static_cast<float>(bottom) + 10 * scale_y);
    // One saved screen at a time: a box over an open box would lose the first one's.
    check_invariant(popup_buffer == nullptr, "popup_open: a box is already open");
    popup_buffer = std::malloc(platform::imagesize(left, top, x2, y2));
    if (!popup_buffer) {
        if (out_of_memory) {
            // Not even the message's box fits: say it in text mode instead.
            platform::closegraph();
            std::fputs("Memory allocation error. Not enough space.\nABORTING!\n", stdout);
        } else {
            out_of_memory = true;
            message_box(message::out_of_memory);
        }
        fatal_exit();
    }
    platform::getimage(left, top, x2, y2, popup_buffer);

    platform::setfillstyle(platform::fill::interleave, colour_mode() ? 8 : 1);
    platform::bar(static_cast<int>(static_cast<float>(left) + 10 * scale_x),
                  static_cast<int>(static_cast<float>(top) + 10 * scale_y), x2, y2);

    platform::setfillstyle(platform::fill::solid, colour_mode() ? face : 1);
    platform::setcolor(colour_mode() ? 15 : 0);
    platform::bar3d(left, top, right, bottom, 0, 0);
}

void popup_close(int left, int top) {
    if (!popup_buffer) return;
    platform::putimage(left, top, popup_buffer, platform::put_copy);
    std::free(popup_buffer);
    popup_buffer = nullptr;
}

void reset_screen_state() {
    scale_x = 0.0f;
    scale_y = 0.0f;
    std::free(popup_buffer);
    popup_buffer = nullptr;
    out_of_memory = false;
}

}  // namespace shell
