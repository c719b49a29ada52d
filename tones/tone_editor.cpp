// The tone file editor, and making a new tone file for it to fill.
#include <cstdlib>

#include "platform/dos/dos_file.h"
#include "platform/video/graphics.h"
#include "shell/shell.h"
#include "tones/tones.h"

namespace tones {

namespace {

using shell::colour_mode;
using shell::screen_x;
using shell::screen_y;

constexpr const char* temporary_file = "file.tmp";

// Set while the editor fills the tone file that Add tone file has just made.
bool filling_new_file = false;

// Leading blanks, a sign, then digits up to the first other character; no digits is 0.
int typed_number(const char* text) { return static_cast<int>(std::strtol(text, nullptr, 10)); }

}  // namespace

void edit_tone_file() {
    shell::popup_open(screen_x(170), screen_y(150), screen_x(430), screen_y(250), 7);
    for (;;) {
        if (colour_mode()) platform::setcolor(3);
        shell::field_print(23, screen_x(180), screen_y(160), "%s", "Tone nr. (0  to exit)=");
        if (colour_mode()) platform::setcolor(4);
        char typed[4];
        shell::line_input(365, 160, typed, 3);
        const int n = typed_number(typed);

        if (n < 0 || n > tone_count) {
            shell::popup_close(screen_x(170), screen_y(150));
            shell::message_box(shell::message::tone_out_of_range);
            return;
        }
        if (n == 0) {
            shell::popup_close(screen_x(170), screen_y(150));
            // The edits stay in the tables either way; the user learns they
            // did not reach the file.
            if (!write_tone_tables(filling_new_file ? "Add tone file" : "Edit tone file")) {
                // An installed tone file that could not be copied here is
                // there too: the disk is the problem, not the name.
                const bool exists = !platform::dos_locate(chosen_tone_file.data()).empty();
                // A new tone file that is not whole is no tone file.
                if (exists && filling_new_file) platform::dos_remove(chosen_tone_file.data());
                shell::message_box(exists ? shell::message::cannot_create_file : shell::message::file_not_found);
            }
            return;
        }

        if (colour_mode()) platform::setcolor(1);
        shell::field_print(5, screen_x(180), screen_y(190), "%s", "Name= __________");
        shell::field_print(10, screen_x(180), screen_y(205), "%s", "Tone type= ________");
        if (colour_mode()) platform::setcolor(5);
        const auto entry = static_cast<std::size_t>(n - 1);
        shell::line_input(225, 190, tone_names[entry].data(), static_cast<int>(text_bytes));
        shell::line_input(268, 205, tone_types[entry].data(), static_cast<int>(text_bytes));
    }
}

void add_tone_file() {
    char card[2];
    shell::prompt_line("Tone card to create:", 500, card, 1);
    shell::popup_close(screen_x(300), screen_y(50));

    // Made empty and locked: a second editor making a tone file at the same
    // time uses the same name, and waits until this one has renamed it.
    platform::DosFile temporary = platform::dos_create_locked(temporary_file, platform::LockKind::exclusive);
    if (!temporary) {
        shell::message_box(shell::message::cannot_create_file);
        return;
    }

    chosen_tone_file = tone_file_name(card[0]);
    // Never over a user's tone file, whatever the letter case of its name.
    if (!platform::in_current_directory(chosen_tone_file.data()) ||
        !platform::dos_rename(temporary_file, chosen_tone_file.data())) {
        temporary.close();
        shell::message_box(shell::message::file_exists);
        return;
    }
    temporary.close();
    filling_new_file = true;
    edit_tone_file();
    filling_new_file = false;
}

void edit_tone_file_command() {
    if (choose_tone_card() == 0) edit_tone_file();
}

}  // namespace tones
