// The quit confirmation and the ways out of the program.
#include <cstdio>

#include "platform/machine/exit.h"
#include "platform/machine/termination.h"
#include "shell/shell.h"

namespace shell {

char modified_mark;
void (*release_midi)();

namespace {

// Every way out first gives back the text screen and the MIDI interface.
void leave_screen() {
    platform::closegraph();
    if (release_midi) release_midi();
}

constexpr const char* farewell = "Quodal 1.10 has terminated.\n";

}  // namespace

void quit_confirm() {
    popup_open(screen_x(100), screen_y(100), screen_x(500), screen_y(150), 6);
    platform::outtextxy(screen_x(120), screen_y(120), "Timbre not saved! Confirm quit (Y/N)?");
    int c = read_whole_key();
    if (c >= 'a' && c <= 'z') c = c - 'a' + 'A';
    popup_close(screen_x(100), screen_y(100));
    if (c == 'Y') exit_screen();
}

void exit_screen() {
    leave_screen();
    std::fputs(farewell, stdout);
    platform::exit_process(0);
}

void end_on_signal(int signal) {
    leave_screen();
    std::fputs(farewell, stdout);
    platform::end_by_signal(signal);
}

void fatal_exit() {
    leave_screen();
    platform::exit_process(1);
}

}  // namespace shell
