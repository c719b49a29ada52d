// What the commands that change a library's records share: names as the
// editor's name prompt stores them, and the locked read-change-replace of a
// library.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "cli/tool.h"

namespace cli {

// The entry name field that typing name at the editor's name prompt leaves:
// letters upper-cased, blanks up to the 10th byte, zero bytes after. What the
// prompt would not take (more than 12 characters, bytes outside printable
// ASCII) is a usage error rather than quietly changed.
std::array<uint8_t, library::name_size> entry_name_argument(const std::string& name);

// Reads an existing library under the editor's lock, lets change work on its
// records, and writes them back by rename when change returns true. A missing
// file is an error, as for any read.
void change_library(const std::string& path, const std::function<bool(std::vector<library::LibraryRecord>&)>& change);

}  // namespace cli
