// Save timbre and save As...: the current timbre into the open library.
#include <cerrno>
#include <cstring>

#include "library/library.h"
#include "library/library_file.h"
#include "platform/machine/termination.h"
#include "shell/shell.h"
#include "timbre/timbre_data.h"

namespace library {

namespace {

using shell::screen_x;
using shell::screen_y;

// The name the timbre had before the prompt, put back when the new record
// could not be written, so that a later Save cannot overwrite the wrong record
// under the typed name.
char name_before_prompt[13];

void no_library() { library_name[0] = '\0'; }

// The commands as the history names them: the menu's words.
constexpr const char* save_command = "Save timbre";

// Record n goes after the last whole record; a write that stops half-way is
// cut back so that the file still holds whole records only.
bool append_at(platform::DosFile& file, long n, const LibraryRecord& record) {
    const platform::WholeWrite whole;
    if (write_record_at(file, n, record)) return true;
    file.truncate(record_offset(n));
    return false;
}

// The library file, locked against other programs until it is closed.
platform::DosFile open_for_update() {
    return platform::dos_open_locked(library_path, platform::OpenMode::read_write, platform::LockKind::exclusive);
}

// Whether record current_slot is still the entry the name table shows: another
// program (a second editor's sort, qdl55tool) may have changed the file since
// the table was read. A slot beyond the file's records is the timbre's only
// when the table has no record there either.
bool slot_still_ours(platform::DosFile& file, long count, LibraryRecord& record) {
    if (current_slot >= count) return is_empty_entry(current_slot);
    return read_record_at(file, current_slot, record) && entry_names(record, current_slot);
}

// The library is not the one the name table shows: the table is read again and
// the timbre loses its entry, so that the next Save asks for a name and
// appends instead of overwriting whatever record now stands in its slot.
void changed_meanwhile(platform::DosFile& file) {
    read_name_table(file);
    file.close();
    forget_entry();
    shell::message_box(shell::message::library_changed);
}

// The record the timbre now belongs to: a new one at index n.
void appended(long n) {
    set_name_entry(static_cast<int>(n), timbre_name);
    current_slot = static_cast<int>(n);
    shell::modified_mark = ' ';
}

void write_failed() { shell::message_box(shell::message::timbre_not_saved); }

}  // namespace

void ask_timbre_name() {
    std::memcpy(name_before_prompt, timbre_name, sizeof name_before_prompt);
    shell::prompt_line("Timbre name:", 450, timbre_name, 12);
    shell::popup_close(screen_x(300), screen_y(50));
}

void append_record(const char* command) {
    platform::DosFile file = open_for_update();
    // Another program that holds the lock through the whole wait: the file
    // cannot be opened, and is not waited for a second time.
    if (!file && errno != EWOULDBLOCK) {
        // The file went away since it was opened: it starts again, empty.
        file = platform::dos_create_new(library_path);
        if (file && file.lock_as(library_path, platform::LockKind::exclusive)) clear_name_table();
        else if (file && errno == EWOULDBLOCK) file.close();
        else file = open_for_update();  // another program made it first
    }
    if (!file) {
        shell::message_box(shell::message::file_not_found);
        no_library();
        return;
    }
    const long n = record_count(file.length());
    if (n >= max_records) {
        file.close();
        shell::message_box(shell::message::library_full);
        return;
    }
    const auto before = content_for_history(file);
    const bool written = append_at(file, n, make_record(timbre_name, timbre::current_timbre));
    if (written) record_in_history(library_path, before, file, command);
    if (!file.close() || !written) {
        std::memcpy(timbre_name, name_before_prompt, sizeof timbre_name);
        write_failed();
        return;
    }
    appended(n);
}

void save_timbre() {
    if (!library_open()) {
        shell::message_box(shell::message::no_library_open);
        return;
    }
    if (timbre_name[0] == '\0') {
        ask_timbre_name();
        append_record(save_command);
        return;
    }
    platform::DosFile file = open_for_update();
    if (!file) {
        shell::message_box(shell::message::file_not_found);
        no_library();
        return;
    }
    const LibraryRecord record = make_record(timbre_name, timbre::current_timbre);
    const long count = record_count(file.length());
    LibraryRecord before;
    if (!slot_still_ours(file, count, before)) {
        changed_meanwhile(file);
        return;
    }
    const auto content_before = content_for_history(file);
    if (current_slot >= count) {
        // The entry has no record behind it (an empty entry was chosen, or a
        // shorter library opened since): writing there would leave a gap, so
        // the timbre becomes the next record instead.
        if (count >= max_records) {
            file.close();
            shell::message_box(shell::message::library_full);
            return;
        }
        const bool written = append_at(file, count, record);
        if (written) record_in_history(library_path, content_before, file, save_command);
        if (!file.close() || !written) {
            write_failed();
            return;
        }
        appended(count);
        return;
    }

    bool written;
    {
        const platform::WholeWrite whole;
        written = write_record_at(file, current_slot, record);
        // Put back as much of the old record as the disk takes.
        if (!written) write_record_at(file, current_slot, before);
    }
    if (!written) {
        file.close();
        write_failed();
        return;
    }
    record_in_history(library_path, content_before, file, save_command);
    if (!file.close()) {
        write_failed();
        return;
    }
    shell::modified_mark = ' ';
}

void save_timbre_as() {
    if (!library_open()) {
        shell::message_box(shell::message::no_library_open);
        return;
    }
    ask_timbre_name();
    append_record("save As");
}

}  // namespace library
