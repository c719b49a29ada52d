// Screen scaling and the field writer.
#include "shell/drawing.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/video/graphics.h"

namespace shell {

float scale_x;
float scale_y;

namespace {

// Truncates toward zero, as the conversion to a screen coordinate does.
int16_t truncated(double value) { return static_cast<int16_t>(value); }

}  // namespace

int16_t screen_x(int design) { return truncated(static_cast<double>(scale_x) * design); }
int16_t screen_y(int design) { return truncated(static_cast<double>(scale_y) * design); }

void set_screen_scale() {
    if (std::strstr(platform::getdrivername(), "HERC")) {
        scale_y = static_cast<float>(platform::getmaxy() / 350.0);
        scale_x = static_cast<float>(platform::getmaxx() / 640.0);
    } else {
        scale_x = 1.0f;
        scale_y = 1.0f;
    }
}

void field_erase(int x, int y, int cells) {
    const int colour = platform::getcolor();
    platform::setcolor(static_cast<int>(platform::getpixel(x - 1, y - 1)));
    char blocks[141];
    const int n = cells < 0 ? 0 : (cells > 140 ? 140 : cells);
    std::memset(blocks, 219, static_cast<std::size_t>(n));
    blocks[n] = '\0';
    platform::outtextxy(x, y, blocks);
    platform::setcolor(colour);
}

void field_print(int cells, int x, int y, const char* format, ...) {
    field_erase(x, y, cells);
    char text[140];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    platform::outtextxy(x, y, text);
}

}  // namespace shell
