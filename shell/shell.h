// The drawing and input services every screen of the editor shares: screen
// geometry, pop-up boxes, fields, the message box, line input, context help.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/video/graphics.h"
#include "platform/input/keyboard.h"

namespace shell {

using platform::read_char;
using platform::read_key;

// Design coordinates (640 x 350) become screen coordinates through these.
extern float scale_x;
extern float scale_y;

// EGA/VGA (true) or Hercules; every colour/mono decision asks this.
inline bool colour_mode() { return scale_x == 1.0f && scale_y == 1.0f; }

int16_t screen_x(int design);
int16_t screen_y(int design);

// Opens the graphics screen and sets the scale; ends the program when the
// adapter is not supported or the screen cannot be opened.
void graphics_start();

// A box with a dotted shadow; the screen under both is saved until popup_close.
// Leaves drawing colour 15 (0 in mono mode) and a solid fill in the face colour.
void popup_open(int left, int top, int right, int bottom, int face);
void popup_close(int left, int top);

// Blanks cells character cells at (x, y) in the colour found just above and
// left of them.
void field_erase(int x, int y, int cells);
// Blanks cells cells, then draws the formatted text (at most 139 characters).
[[gnu::format(printf, 4, 5)]] void field_print(int cells, int x, int y, const char* format, ...);

// Shows message code of the catalogue in a red box, beeps, waits for a key.
void message_box(int code);

// std::malloc (std::calloc when zeroed) for the program's own buffers: when
// memory runs out it shows the memory message and ends, so never null.
void* allocate(std::size_t bytes, bool zeroed);

// One key through the console read: its character, or 0 for a key that has
// none (cursor and function keys, Alt letters), whose scan code is taken with
// it, so that it never reaches the next reader as a typed character.
int read_whole_key();

// One-line text entry at design position (x, y): up to max_len characters,
// upper-cased, ended by Enter. dest holds max_len + 1 characters.
void line_input(int x, int y, char* dest, int max_len);
// The question box at (300, 50)-(right, 90): prompt, and the answer read by
// line_input after ">". The box stays open for popup_close at (300, 50).
void prompt_line(const char* prompt, int right, char* dest, int max_len);

// The context help: the section of QDL55.HLP named by help_context.
extern char* help_context;
void show_help();

// '*' once an edit box was entered, ' ' after a save, NUL at start.
extern char modified_mark;

// Ends the program: graphics off, MIDI interface released, closing line.
[[noreturn]] void exit_screen();
// Asks before quitting with an unsaved timbre; ends the program on Y.
void quit_confirm();
// SIGTERM, SIGINT or SIGHUP: ends the program as exit_screen does (an unsaved
// timbre is lost, as after Y at the question), then by the signal itself.
[[noreturn]] void end_on_signal(int signal);
// Closes the graphics screen and ends with exit code 1 after a fatal message.
[[noreturn]] void fatal_exit();

// Where the MIDI interface is released on every way out; set by the MIDI link.
extern void (*release_midi)();

}  // namespace shell
