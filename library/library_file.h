// Library files: a plain run of 62-byte records, no header, at most 160 of
// them counted by the file's length; and the name table kept in memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "library/library_state.h"
#include "platform/dos/dos_file.h"
#include "timbre/timbre_data.h"

namespace library {

constexpr long record_size = 62;
constexpr std::size_t name_size = 12;

// One entry of a library file, byte for byte as it is stored.
struct LibraryRecord {
    std::array<uint8_t, name_size> entry_name{};
    timbre::TimbreData data{};
};
static_assert(sizeof(LibraryRecord) == record_size);

constexpr long record_offset(long k) { return record_size * k; }
constexpr long data_offset(long k) { return record_size * k + static_cast<long>(name_size); }
// Bytes after the last whole record are not a record.
constexpr long record_count(long file_length) { return file_length < 0 ? 0 : file_length / record_size; }

// The first 12 bytes of name (whatever follows its zero byte included), then the block.
LibraryRecord make_record(const char* name, const timbre::TimbreData& data);

// The entry name field that typing these characters at the name prompt gives:
// keys the line input takes (codes 32..126) upper-cased, at most 12, blanks
// up to the 10th byte after a shorter name, zero bytes after that.
std::array<uint8_t, name_size> typed_entry_name(std::string_view typed);

// The typed name without its trailing blanks; empty when it is all blanks.
std::string trimmed_name(const char* typed);
// "ABC" -> "ABC.tmb"; the backup of "ABC.tmb" is "ABC.bak".
std::string library_file_name(const std::string& base);
std::string backup_file_name(const std::string& path);
// Sets library_path from library_name; false when the name has no characters
// but blanks, which no DOS file can be called, or holds a '/', which would
// name a file in another directory.
bool set_library_path();

// Fills library_names from the records of an open library file.
void read_name_table(platform::DosFile& file);
// Every entry becomes 12 blanks and a zero byte.
void clear_name_table();
// Entry index takes name up to its zero byte (at most 12 bytes), zeros after it.
void set_name_entry(int index, const char* name);
// The current timbre loses its entry (timbre_name empty), so that the next
// Save asks for a name and appends instead of writing over its slot.
void forget_entry();
// Whether entry index is the one of a slot without a record: 12 blanks.
bool is_empty_entry(int index);
// Whether a record's entry name is the name in entry index, both read up to
// their first zero byte.
bool entry_names(const LibraryRecord& record, int index);

// Whole records only: false unless all 62 bytes were read or written.
bool read_record_at(platform::DosFile& file, long k, LibraryRecord& record);
bool write_record_at(platform::DosFile& file, long k, const LibraryRecord& record);

// The sort key: the record's bytes up to its first zero byte, all 62 when it
// has none, so a 12-character name runs on into the timbre data.
std::span<const uint8_t> sort_key(const LibraryRecord& record);
// Unsigned bytes, first difference decides, a prefix before the longer key.
int compare_keys(std::span<const uint8_t> a, std::span<const uint8_t> b);

// The history of the editor's writes (store/store.h). The content of a file
// the editor holds locked, read before a command writes it, when the store
// keeps a history (nothing to read otherwise); then, after the writes and
// before the file is closed, so still under its lock, the file's new content
// recorded with the command that wrote it ("Save timbre"). name is the DOS
// name of the file in the current directory.
std::optional<std::vector<uint8_t>> content_for_history(platform::DosFile& file);
void record_in_history(const std::string& name, const std::optional<std::vector<uint8_t>>& before,
                       platform::DosFile& file, const char* command);

}  // namespace library
