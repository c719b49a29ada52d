// What the commands of qdl55tool share: exit codes, the errors that end a
// command, the parsed command line and the files they read and write.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "library/library_file.h"
#include "timbre/timbre_data.h"

namespace cli {

constexpr int exit_done = 0;
constexpr int exit_failed = 1;
constexpr int exit_usage = 2;

constexpr const char* program = "qdl55tool";

// A command line the command cannot take: exit code 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// The work could not be done; the text names the file and the reason: exit code 1.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// A machine setting (QDL55_*) with a value that is not known: exit code 2.
struct SettingError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Arguments {
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;  // options that take a value
    std::map<std::string, bool> flags;

    bool flag(const std::string& name) const { return flags.count(name) != 0; }
    const std::string* value(const std::string& name) const {
        const auto it = values.find(name);
        return it == values.end() ? nullptr : &it->second;
    }
};

// Splits args into positional arguments, the options that take a value and
// flags; "--help" is always a flag. Anything else beginning with '-' is a
// usage error.
Arguments parse_arguments(std::span<const std::string> args, std::span<const std::string_view> value_options,
                          std::span<const std::string_view> flag_options);
// A decimal number from first to last, or a usage error naming what it is.
int parse_number(const std::string& text, int first, int last, const std::string& what);
int parse_part(const std::string& text);
// A record number from 1 as list prints it, checked against the count of
// records: its index from 0. Usage error for anything else; Failure naming
// the library when it has no records at all.
std::size_t record_index(const std::string& path, const std::string& text, std::size_t count);

// --- files ---
// "-" in place of a file: standard input where a command reads, standard
// output for -o.
constexpr std::string_view standard_stream = "-";
bool is_standard_stream(const std::string& path);
// The file as messages and output lines name it: "-" is "(standard input)".
std::string input_name(const std::string& path);
// Usage error unless path names a file: what stands there is changed in place.
void require_file(const std::string& path, const std::string& what);

// Opens a file a command reads: the descriptor of a regular file, or Failure
// naming the file and why ("X: not a regular file (a FIFO)").
int open_input(const std::string& path);
// Standard input for "-", whatever it is (a pipe, a terminal).
std::vector<uint8_t> read_file(const std::string& path);
// The file handed to take a piece at a time, for inputs of any size.
void read_file_in_pieces(const std::string& path, const std::function<void(std::span<const uint8_t>)>& take);
bool file_exists(const std::string& path);
// The bytes go into a temporary file beside the file path names (its symbolic
// links followed), which is then renamed over it: it holds either its old or
// its new content, never part of it. A file the user may not write is refused.
void write_file_replacing(const std::string& path, std::span<const uint8_t> bytes);
// The file of -o: written as write_file_replacing does, or to standard output
// for "-".
void write_output(const std::string& path, std::span<const uint8_t> bytes);

// A library or tone file that a command reads, changes and writes back, locked
// (flock, as the editor locks it) from the moment it is read until its new
// content has replaced it, so that no other program's change falls in between.
// The file is the one behind any symbolic links. A missing file is made empty
// to be locked, and taken away again when nothing was written into it.
class FileUpdate {
public:
    explicit FileUpdate(const std::string& path);
    ~FileUpdate();
    FileUpdate(const FileUpdate&) = delete;
    FileUpdate& operator=(const FileUpdate&) = delete;

    const std::string& path() const { return path_; }
    bool created() const { return created_; }
    std::vector<uint8_t> read() const;             // the content as it is now
    void replace(std::span<const uint8_t> bytes);  // as write_file_replacing does

private:
    std::string path_;  // as given, for messages
    std::string real_;  // the file that is read and replaced
    int fd_ = -1;
    bool created_ = false;
    bool replaced_ = false;
};

// --- libraries ---
struct Library {
    std::vector<library::LibraryRecord> records;
};
// Why the bytes cannot be a library the editor wrote (a tone file, a .syx
// file, a file of broken records); empty when they can.
std::string not_a_library(std::span<const uint8_t> bytes);
// Failure "FILE: not a timbre library (why)" for what is no library, so that
// no command reads or adds to it.
Library library_from_bytes(const std::string& path, std::span<const uint8_t> bytes);
Library load_library(const std::string& path);
// A library's records as the file stores them.
std::vector<uint8_t> library_bytes(std::span<const library::LibraryRecord> records);
// A missing file is an empty library.
Library load_library_or_empty(const std::string& path);
// Failure unless count more records fit into the library.
void check_room(const std::string& path, const Library& library, std::size_t count);
// Appends records after the library's whole records; nothing is written when
// the library would exceed its 160 records.
void append_records(FileUpdate& file, const Library& library, const std::vector<library::LibraryRecord>& added);

// The record for a timbre that has no entry name yet: named from its own
// timbre name as if typed at the name prompt.
library::LibraryRecord record_named_from_timbre(const timbre::TimbreData& data);

// --- text ---
// A field as show and the JSON export name it: the screen's label without the
// room it leaves for values ("Tone (card)", "Envelope A" where it has none).
std::string parameter_label(const timbre::Field& field);
// Bytes up to the first zero byte.
std::string text_until_zero(std::span<const uint8_t> bytes);
std::string entry_name_text(const library::LibraryRecord& record);
std::string timbre_name_text(const timbre::TimbreData& data);
// Printable ASCII as it is; backslash, and any other byte as \xHH.
std::string escaped(std::string_view text);
std::string json_string(std::string_view text);
// A name for scripts: its text up to the first zero byte, the blanks at its end
// left out and escaped as in plain output, then the key KEY_bytes with all its
// bytes as numbers.
std::string json_name(const char* key, std::span<const uint8_t> bytes);

}  // namespace cli
