// The open library and the current timbre's entry: who has which library open,
// and under which name the current timbre is known.
#pragma once

#include <array>

namespace library {

constexpr int max_records = 160;
constexpr int entry_size = 13;  // 12 name bytes and a zero byte

using NameEntry = std::array<char, entry_size>;

extern char library_name[9];  // open library without extension; empty when none
extern char* library_path;    // its file name (13 characters, allocated at start)
extern char timbre_name[13];  // name of the current timbre's entry
extern int current_slot;      // its record in the library
// The entry names of the open library's records; 12 blanks where there is none.
extern std::array<NameEntry, max_records> library_names;

inline bool library_open() { return library_name[0] != '\0'; }

}  // namespace library
