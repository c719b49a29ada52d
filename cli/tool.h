// What the commands of qdl55tool share: exit codes, the errors that end a
// command, the parsed command line and the files they read and write.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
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

// What a word on the command line is: which file names completion offers for
// it, or which fixed words.
enum class Word {
    other,        // a number, a name: nothing to offer
    library,      // *.tmb
    syx,          // *.syx
    syx_or_json,  // *.syx, *.json
    syx_or_tmb,   // *.syx, *.tmb
    png,          // *.png
    tone_file,    // *.dat
    tsv,          // *.tsv
    part,         // 1 to 6
    format,       // syx, json
};

// An option of a command: a flag, or one that takes a value.
struct Option {
    const char* name;             // "--part"
    const char* value = nullptr;  // the value as the usage names it ("P"); none for a flag
    Word kind = Word::other;      // what the value is (the first, of an option of two)
    int count = 1;                // the words of its value: --like LIB N takes 2
};

// A positional argument. The last one may repeat: it stands for any number of
// them (copy SRC [N ...] DEST: after SRC any word may be DEST).
struct Operand {
    Word kind;
    bool repeats = false;
};

struct Syntax {
    std::span<const Option> options;
    std::span<const Operand> operands;
};

struct Arguments {
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;  // options that take a value: the last one given
    // Every value of each option, in order: of an option given again and
    // again (--tag T ...), and each word of an option of two.
    std::map<std::string, std::vector<std::string>> all_values;
    std::map<std::string, bool> flags;
    bool quiet = false;  // -q: no line saying what was done

    bool flag(const std::string& name) const { return flags.count(name) != 0; }
    const std::string* value(const std::string& name) const {
        const auto it = values.find(name);
        return it == values.end() ? nullptr : &it->second;
    }
};

// Splits args into positional arguments, the options that take a value and
// flags; "--help" is always a flag. Anything else beginning with '-' is a
// usage error.
Arguments parse_arguments(std::span<const std::string> args, std::span<const Option> options);
// A decimal number from first to last, or a usage error naming what it is.
int parse_number(const std::string& text, int first, int last, const std::string& what);
int parse_part(const std::string& text);
// A record number from 1 as list prints it, checked for its form alone: a
// usage error for what is no such number ("x", "0", "2a"). So that a wrong
// command line is told as such whatever the library holds, commands check
// their numbers so before they read it.
std::size_t record_number(const std::string& text);
// The index from 0 of record number text in the library at path, of count
// records; Failure naming the library and its count when it has no such record.
std::size_t record_index(const std::string& path, const std::string& text, std::size_t count);

// The command line after the program's own options ("delete MINE.tmb 3"),
// as the store records it with each change; set once by main().
void set_command_line(std::span<const std::string> args);
const std::string& command_line();

// One line on standard error saying what a command did, the same for every
// command: "MINE.tmb: 3 timbres added from bank.syx". None with -q.
void say_done(const Arguments& args, const std::string& what, const std::string& done);
// "1 timbre", "3 timbres".
std::string count_of(std::size_t n, const char* one, const char* many);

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
// The most read_file takes: far more than any library a program makes (one
// of 80 000 records has 5 MB), and a bound on the memory a file or an endless
// standard input can cost.
constexpr std::size_t max_whole_input_bytes = 16 * 1024 * 1024;
// Standard input for "-", whatever it is (a pipe, a terminal). Failure,
// naming the size seen, for more than max_whole_input_bytes: a file is
// measured before it is read, standard input read no further than that.
std::vector<uint8_t> read_file(const std::string& path);
// The file handed to take a piece at a time, for inputs of any size.
void read_file_in_pieces(const std::string& path, const std::function<void(std::span<const uint8_t>)>& take);
bool file_exists(const std::string& path);
// The bytes go into a temporary file beside the file path names (its symbolic
// links followed), which is then renamed over it: it holds either its old or
// its new content, never part of it. A file the user may not write is refused.
void write_file_replacing(const std::string& path, std::span<const uint8_t> bytes);
// Output made a piece at a time: the producer hands each piece to the sink,
// so that output of any size needs no more memory than a piece. A failure the
// producer throws leaves what write_output would leave for a failed write.
using OutputSink = std::function<void(std::span<const uint8_t>)>;
using OutputPieces = std::function<void(const OutputSink&)>;
void write_file_replacing(const std::string& path, const OutputPieces& produce);
// The file of -o. An existing regular file is replaced only with --force; a
// FIFO or a character device (a terminal, /dev/null) is written into as it
// is, with or without --force; "-" is standard output.
struct Output {
    std::string path;
    bool force = false;
};
// -o (and --force) of the arguments; a usage error naming what belongs there
// ("-o FILE.png") when it is missing.
Output output_argument(const Arguments& args, const std::string& wanted);
// Whether two names are one regular file, by device and inode, so through any
// link or spelling; "-" stands for the standard stream of the descriptor beside it.
bool same_regular_file(const std::string& a, int a_standard, const std::string& b, int b_standard);
// A file a command reads, as check_output names it: what is "the library read".
struct InputFile {
    const std::string& path;
    const char* what;
};
// Said before the work, which write_output would then lose: UsageError when
// the output is one of the files read (written over, it would be lost);
// Failure when it names a directory, a block device, a socket, or a file
// that is there and may not be replaced.
void check_output(const Output& out, std::initializer_list<InputFile> inputs = {});
// Written as write_file_replacing does, into a FIFO or character device as it
// is, or to standard output for "-". A file that appears meanwhile is not
// replaced without --force either: the new one is put in place by a rename
// that refuses to replace. A FIFO that no program reads is a failure at once.
void write_output(const Output& out, std::span<const uint8_t> bytes);
void write_output(const Output& out, const OutputPieces& produce);
// write_output for a library a command makes (vary, blend, restore -o): the
// new file, or the one --force replaced, is recorded in the store.
void write_library_output(const Output& out, std::span<const uint8_t> bytes);
// The line saying what was written, unless it went to standard output, where
// the bytes themselves are the answer.
void say_written(const Arguments& args, const Output& out, const std::string& done);

// A library or tone file that a command reads, changes and writes back, locked
// (flock, as the editor locks it) from the moment it is read until its new
// content has replaced it, so that no other program's change falls in between.
// The file is the one behind any symbolic links. A missing file is made empty
// to be locked, and taken away again when nothing was written into it.
// Another program's lock is waited for at most platform::lock_wait_limit
// (saying so on standard error after a second); then Failure, and nothing is
// written.
class FileUpdate {
public:
    explicit FileUpdate(const std::string& path);
    ~FileUpdate();
    FileUpdate(const FileUpdate&) = delete;
    FileUpdate& operator=(const FileUpdate&) = delete;

    const std::string& path() const { return path_; }
    bool created() const { return created_; }
    std::vector<uint8_t> read() const;  // the content as it is now, as read_file limits it
    // As write_file_replacing does; the change is recorded in the store.
    void replace(std::span<const uint8_t> bytes);
    // For the commands that record their change themselves (undo, redo, restore).
    void replace_unrecorded(std::span<const uint8_t> bytes);
    // The file behind the links, as the store names its history.
    const std::string& real_path() const { return real_; }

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
// Why the bytes cannot be a library (a tone file, a .syx file, a PNG picture,
// text, a file of broken records); empty when they can. A library is known by
// its size and its records' bytes as a whole, never by what an entry name
// holds: any whole number of 62-byte records is one, unless it is surely
// something else (exclusive messages alone, a PNG's signature, only text).
std::string not_a_library(std::span<const uint8_t> bytes);
// The same, for bytes handed over a piece at a time.
class LibraryCheck {
public:
    void take(std::span<const uint8_t> bytes);
    // Whether more bytes can change why() only by their number, given to skip.
    bool settled() const { return !ascii_ && broken_ && first_ && start_.size() == 16; }
    void skip(std::size_t bytes) { size_ += bytes; }
    std::string why() const;

private:
    std::size_t size_ = 0;
    std::vector<uint8_t> start_;    // the first 16 bytes
    std::optional<uint8_t> first_;  // the first that is no real-time byte
    bool ascii_ = true;
    bool inside_ = false, any_ = false, broken_ = false;  // as exclusive messages
};
// The records as the file stores them, for a library that path names; Failure
// when they would not read back as a library (which only bytes from elsewhere
// can make), so that the tool never writes one it then refuses.
std::vector<uint8_t> library_file_bytes(const std::string& path, std::span<const library::LibraryRecord> records);
// What a file holds, as the tool tells files apart, for a message that names
// it: "a library of 18 timbres", "a .syx file of 2 messages", "a tone file",
// "a PNG picture", "a text file of 128 lines", "a file of 9 bytes"; empty when
// it cannot be read.
std::string file_contents_description(const std::string& path);
// Failure "FILE: not a timbre library (why)" for what is no library, so that
// no command reads or adds to it.
Library library_from_bytes(const std::string& path, std::span<const uint8_t> bytes);
// A library that a command only reads, from a file named on the command
// line, may be far larger than any the editor makes (merged collections,
// generated sets): up to this many records (248 MB), read straight into its
// records. From standard input it is read as read_file reads.
constexpr std::size_t max_library_records = std::size_t{1} << 22;
Library load_library(const std::string& path);
// A library file named on the command line, read a record at a time: opened,
// measured and checked as load_library does (Failure naming the file).
class LibraryFile {
public:
    explicit LibraryFile(const std::string& path);
    ~LibraryFile();
    LibraryFile(const LibraryFile&) = delete;
    LibraryFile& operator=(const LibraryFile&) = delete;

    std::size_t count() const { return size_ / sizeof(library::LibraryRecord); }
    // Records from first into into; Failure when the file has been cut short since.
    void read(std::size_t first, std::span<library::LibraryRecord> into) const;

private:
    std::size_t read_at(std::size_t at, std::span<uint8_t> into) const;
    std::string path_;
    int fd_;
    std::size_t size_ = 0;
};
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
