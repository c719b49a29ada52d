// What the commands that change a library's records share: record numbers as
// list prints them, names as the editor's name prompt stores them, and the
// locked read-change-replace of a library.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "cli/tool.h"

namespace cli {

// A record number from 1 as list prints it, checked against the count of
// records: its index from 0. Usage error for anything else; Failure naming
// the library when it has no records at all.
std::size_t record_index(const std::string& path, const std::string& text, std::size_t count);

// The entry name field that typing name at the editor's name prompt leaves:
// letters upper-cased, blanks up to the 10th byte, zero bytes after. What the
// prompt would not take (more than 12 characters, bytes outside printable
// ASCII) is a usage error rather than quietly changed.
std::array<uint8_t, library::name_size> entry_name_argument(const std::string& name);

// A library's records as the file stores them.
std::vector<uint8_t> library_bytes(std::span<const library::LibraryRecord> records);

// Reads an existing library under the editor's lock, lets change work on its
// records, and writes them back by rename when change returns true. A missing
// file is an error, as for any read.
void change_library(const std::string& path, const std::function<bool(std::vector<library::LibraryRecord>&)>& change);

}  // namespace cli
