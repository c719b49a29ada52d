// The library commands of the File and Options menus. Each works on the
// library state and opens and closes its file within the call.
#pragma once

#include <cstdint>

#include "platform/dos/dos_file.h"

namespace library {

void open_library();
void new_library();

// The chooser over the name table: 0 for Esc, else the entry's number 1..160,
// whose name it has copied into timbre_name.
int choose_entry();
void load_timbre();

void save_timbre();
void save_timbre_as();
void ask_timbre_name();
// command: the menu command that appends, as the history names it.
void append_record(const char* command);

void sort_library();
// Copies the open library file path to its ".bak" name, replacing the old
// backup only once the copy is whole; ends the program when it cannot.
void backup_library(platform::DosFile& library, const char* path);

// What a sort did, for those who measure it.
struct SortCounts {
    long comparisons = 0;
    long reads = 0;   // records read
    long writes = 0;  // records written
};
// Sorts records lo..hi of a library file open for reading and writing, in the
// file itself. False when a read or write failed; the sort stops there.
bool sort_records(platform::DosFile& file, int32_t lo, int32_t hi, SortCounts* counts = nullptr);

}  // namespace library
