// The value panel on the editor's screen, where a missing tone file is told.
#include "platform/dos/dos_file.h"
#include "shell/shell.h"
#include "timbre/timbre.h"

namespace timbre {

namespace {

void tell_tone_file_missing(const char* file_name) {
    platform::report_missing_file(file_name);
    shell::message_box(shell::message::tone_file_not_found);
}

}  // namespace

void draw_timbre_values() { draw_timbre_values(tell_tone_file_missing); }

}  // namespace timbre
