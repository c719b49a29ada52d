#include "library/library_state.h"

namespace library {

char library_name[9];
char* library_path;
char timbre_name[13];
int current_slot;
std::array<NameEntry, max_records> library_names;

}  // namespace library
