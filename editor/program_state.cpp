#include "editor/program_state.h"

#include <cstdlib>

#include "library/library_state.h"
#include "midi/midi_state.h"
#include "shell/shell.h"
#include "timbre/timbre_data.h"
#include "tones/tones.h"

namespace editor {

// The editor is drawn with the user-interface services throughout.
using namespace shell;

void start_program_state() {
    reset_screen_state();
    modified_mark = '\0';
    timbre::current_timbre = {};

    library::library_name[0] = '\0';
    for (char& c : library::timbre_name) c = '\0';
    library::current_slot = 0;
    for (library::NameEntry& entry : library::library_names) entry.fill('\0');

    tones::tone_names = {};
    tones::tone_types = {};
    tones::chosen_tone_file = {};

    midi::auto_send = midi::AutoSend::not_chosen;
    midi::midi_part = 0;

    // Both as the editor allocates them at start: the help tag zeroed, the
    // library's file name not.
    std::free(help_context);
    help_context = static_cast<char*>(allocate(10, true));
    std::free(library::library_path);
    library::library_path = static_cast<char*>(allocate(13, false));
}

}  // namespace editor
