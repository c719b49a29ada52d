// The editor's drawing conventions on top of the graphics layer: design
// coordinates, the colour or mono decision, the field writer and the main
// screen's fixed layout. They need the painter only (no keys, no boxes), so
// that a picture of the editor's screen can be drawn off the screen too.
#pragma once

#include <cstdint>

namespace shell {

// Design coordinates (640 x 350) become screen coordinates through these.
extern float scale_x;
extern float scale_y;

// EGA/VGA (true) or Hercules; every colour/mono decision asks this.
inline bool colour_mode() { return scale_x == 1.0f && scale_y == 1.0f; }

int16_t screen_x(int design);
int16_t screen_y(int design);

// Sets the scale for the screen open now: 1 on EGA/VGA, the Hercules screen's
// 720 x 348 over the design screen otherwise.
void set_screen_scale();

// Blanks cells character cells at (x, y) in the colour found just above and
// left of them.
void field_erase(int x, int y, int cells);
// Blanks cells cells, then draws the formatted text (at most 139 characters).
[[gnu::format(printf, 4, 5)]] void field_print(int cells, int x, int y, const char* format, ...);

// The menu bar, labels, box frames and titles, with empty fields.
void draw_main_screen();

}  // namespace shell
