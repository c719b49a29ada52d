// Open library and New library: which library file is the open one.
#include "shell/file_list.h"
#include "library/library.h"
#include "library/library_file.h"
#include "shell/shell.h"

namespace library {

namespace {

using shell::screen_x;
using shell::screen_y;

void no_library() { library_name[0] = '\0'; }

}  // namespace

void open_library() {
    shell::show_file_list("*.tmb");
    if (shell::colour_mode()) platform::setcolor(1);
    platform::outtextxy(screen_x(500), screen_y(215), "_______________");
    platform::outtextxy(screen_x(510), screen_y(230), "Library name?");
    platform::outtextxy(screen_x(500), screen_y(245), "(w/o extension)");
    if (shell::colour_mode()) platform::setcolor(3);
    platform::outtextxy(screen_x(500), screen_y(260), "->");
    shell::line_input(516, 260, library_name, 8);
    shell::popup_close(screen_x(500), screen_y(16));

    platform::DosFile file;
    // Shared: a sort or save by another program is not read half-done.
    if (set_library_path())
        file = platform::dos_open_locked(library_path, platform::OpenMode::read, platform::LockKind::shared);
    if (!file) {
        shell::message_box(shell::message::file_not_found);
        no_library();
        return;
    }
    read_name_table(file);
    // The library just made the open one holds another timbre in the current
    // slot, if any: a Save must not overwrite a stranger's record.
    forget_entry();
}

void new_library() {
    shell::prompt_line("NEW library name:", 450, library_name, 8);

    // Never an existing file, in any letter case: dos_create_new refuses those.
    platform::DosFile file;
    if (set_library_path()) file = platform::dos_create_new(library_path);
    if (!file) {
        shell::popup_close(screen_x(300), screen_y(50));
        shell::message_box(shell::message::file_exists);
        no_library();
        return;
    }
    file.close();
    clear_name_table();
    forget_entry();
    shell::popup_close(screen_x(300), screen_y(50));
}

}  // namespace library
