// Start-up and the main loop: status fields, one key, one command.
#include <cstdlib>
#include <cstring>

#include "library/library_state.h"
#include "platform/dos/process.h"
#include "editor/main_program.h"
#include "editor/program_state.h"
#include "shell/shell.h"
#include "timbre/timbre.h"

namespace editor {

// The editor is drawn with the user-interface services throughout.
using namespace shell;

namespace {

void draw_status_fields() {
    platform::setcolor(colour_mode() ? 14 : 1);
    field_print(1, screen_x(440), screen_y(3), "%c", modified_mark);
    field_print(8, screen_x(450), screen_y(3), "%s", library::library_name);
    field_print(12, screen_x(540), screen_y(3), "%s", library::timbre_name);
}

// Alt with a letter gives no character and the scan code of the letter's key.
constexpr uint8_t alt_f = 0x21, alt_m = 0x32, alt_t = 0x14, alt_o = 0x18;

// The main screen's keys without a character.
int dispatch_scan(uint8_t scan_code) {
    switch (scan_code) {
    case alt_f: return file_menu();
    case alt_m: midi_menu(); break;
    case alt_t: tones_menu(); break;
    case alt_o: options_menu(); break;
    case platform::scan::f1: show_help(); break;
    default: break;
    }
    return 0;
}

// The main screen's letters open the edit boxes.
void dispatch_char(uint8_t c) {
    switch (c) {
    case 'N':
    case 'n': timbre::name_tone_box(); break;
    case 'L':
    case 'l': timbre::level_box(); break;
    case 'P':
    case 'p': timbre::pitch_box(); break;
    case 'V':
    case 'v': timbre::vibrato_box(); break;
    case 'E':
    case 'e': timbre::envelope_box(); break;
    default: break;
    }
}

}  // namespace

void run_logo() {
    if (platform::run_program("qdl55lgo") == -1) {
        platform::report_missing_program("qdl55lgo");
        message_box(message::logo_program_failed);
        fatal_exit();
    }
    platform::setviewport(0, 0, platform::getmaxx(), platform::getmaxy(), 1);
    platform::clearviewport();
}

int editor_main() {
    start_program_state();
    graphics_start();
    if (colour_mode()) run_logo();
    draw_main_screen();

    for (;;) {
        draw_status_fields();
        std::strcpy(help_context, help_tag::main_screen);
        int quit = 0;
        if (const auto key = platform::read_key_or_quit()) {
            if (platform::key_char(*key) == 0) quit = dispatch_scan(platform::key_scan(*key));
            else dispatch_char(platform::key_char(*key));
        } else {
            quit = 1;  // the window was asked to close: the same as File, Quit
        }
        if (quit == 1) {
            if (modified_mark == '*') quit_confirm();
            else exit_screen();
        }
    }
}

}  // namespace editor
