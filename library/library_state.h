// The open library and the current timbre's entry: who has which library open,
// and under which name the current timbre is known.
#pragma once

namespace library {

extern char library_name[9];     // open library without extension; empty when none
extern char* library_path;       // its file name (13 characters, allocated at start)
extern char timbre_name[13];     // name of the current timbre's entry
extern int current_slot;         // its record in the library

}  // namespace library
