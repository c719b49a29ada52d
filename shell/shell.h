// The drawing and input services every screen of the editor shares: screen
// geometry, pop-up boxes, fields, the message box, line input, context help.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/video/graphics.h"
#include "platform/dos/console.h"
#include "platform/input/keyboard.h"
#include "shell/drawing.h"

namespace shell {

using platform::read_key;
using platform::console::read_char;

// Opens the graphics screen and sets the scale; ends the program when the
// adapter is not supported or the screen cannot be opened.
void graphics_start();

// A box with a dotted shadow; the screen under both is saved until popup_close.
// Leaves drawing colour 15 (0 in mono mode) and a solid fill in the face colour.
void popup_open(int left, int top, int right, int bottom, int face);
void popup_close(int left, int top);
// No screen opened yet and no box open: a box still open is forgotten (its
// saved screen freed), as after the screen was closed under it.
void reset_screen_state();

// The codes of the message catalogue (message_box.cpp), named for what they report.
namespace message {
enum Code : int {
    file_not_found = 1,  // also: a tone file that cannot be written
    no_library_open = 2,
    tone_out_of_range = 3,
    file_exists = 4,
    tone_file_not_found = 5,
    library_full = 7,
    help_file_not_found = 8,
    part_out_of_range = 9,
    midi_interface_error = 10,
    cannot_create_file = 11,
    logo_program_failed = 15,
    no_module_answer = 16,
    timbre_not_saved = 17,
    sort_stopped = 18,
    timbre_not_loaded = 19,
    library_changed = 20,
    out_of_memory = 90,
};
}  // namespace message

// Shows message code of the catalogue in a red box, beeps, waits for a key.
void message_box(int code);

// std::malloc (std::calloc when zeroed) for the program's own buffers: when
// memory runs out it shows the memory message and ends, so never null.
void* allocate(std::size_t bytes, bool zeroed);

// One key through the console read: its character, or 0 for a key that has
// none (cursor and function keys, Alt letters), whose scan code is taken with
// it, so that it never reaches the next reader as a typed character.
int read_whole_key();

// One-line text entry at design position (x, y): up to max_len (1..13) characters,
// upper-cased, ended by Enter. dest holds max_len + 1 characters.
void line_input(int x, int y, char* dest, int max_len);
// The question box at (300, 50)-(right, 90): prompt, and the answer read by
// line_input after ">". The box stays open for popup_close at (300, 50).
void prompt_line(const char* prompt, int right, char* dest, int max_len);

// The context help: the section of QDL55.HLP named by help_context.
extern char* help_context;
// A section starts at the tag of its place: a digit and ">>>>>". It ends at a
// line that starts with section_end.
namespace help_tag {
constexpr const char* main_screen = "0>>>>>";
constexpr const char* file_menu = "1>>>>>";
constexpr const char* midi_menu = "2>>>>>";
constexpr const char* tones_menu = "3>>>>>";
constexpr const char* options_menu = "4>>>>>";
constexpr const char* name_tone_box = "5>>>>>";
constexpr const char* level_box = "6>>>>>";
constexpr const char* envelope_box = "7>>>>>";
constexpr const char* pitch_box = "8>>>>>";
constexpr const char* vibrato_box = "9>>>>>";
constexpr const char* section_end = ">>>>>";
}  // namespace help_tag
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
