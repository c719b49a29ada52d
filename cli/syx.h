// .syx files: exclusive messages back to back, as every librarian writes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "timbre/timbre_data.h"

namespace cli {

// A file of any size and any content gives at most this many problem lines;
// the rest are counted.
constexpr std::size_t listed_problems = 20;

// Every exclusive message, and so every .syx file, begins with this byte.
constexpr uint8_t start_of_exclusive = 0xF0;

// Real-time messages (F8 to FF) are one byte each and may stand anywhere,
// inside an exclusive message too; a capture from a MIDI monitor or recorder
// holds them as they came. A .syx file is read as if they were not there.
constexpr bool is_real_time(uint8_t byte) { return byte >= 0xF8; }

// The first byte of a file other than a real-time byte, looked for a piece at
// a time: what tells a .syx file (F0) from any other.
struct FileStart {
    std::size_t real_time = 0;    // real-time bytes before it
    std::optional<uint8_t> byte;  // once found
    // Looks through piece while the byte is not found yet.
    void take(std::span<const uint8_t> piece);
    // "it begins with 0x50, not with F0", or what follows the real-time bytes.
    std::string not_syx() const;
};

// A byte as the messages about files show it: 0x0F.
std::string hex(unsigned value);

struct SyxTimbre {
    int part = 1;  // 1..6, from the address
    timbre::TimbreData data;
    std::size_t offset = 0;  // of its F0 in the file
};

struct SyxProblem {
    std::size_t offset = 0;
    std::string reason;
};

struct SyxContents {
    std::vector<SyxTimbre> timbres;    // the first ones, as many as the reader keeps
    std::size_t timbre_count = 0;      // all of them
    std::vector<SyxProblem> problems;  // the first listed_problems, in file order
    std::size_t problem_count = 0;     // messages (and runs of stray bytes) that are not a timbre
};

// Takes a .syx file in pieces of any size. Whole-timbre data sets of the module
// whose manufacturer, device, model, command, address, size and checksum are
// right become timbres; anything else is a problem. Only the first bytes of the
// message under way are kept, as many as a timbre's data set has: a longer
// message is a problem whatever follows, and is only counted to its end.
// Real-time bytes are dropped where they stand: a problem's offset is the
// byte's place in the file, a size counts the message's own bytes.
class SyxReader {
public:
    explicit SyxReader(std::size_t kept_timbres) : kept_timbres_(kept_timbres) {}
    void take(std::span<const uint8_t> bytes);
    // The end of the file: a message still open there is truncated.
    SyxContents finish();
    // Timbres taken so far, and what was found before a read stopped early (the
    // message under way is left out).
    std::size_t timbre_count() const { return contents_.timbre_count; }
    SyxContents stopped() { return std::move(contents_); }

private:
    void take_byte(uint8_t byte);
    void end_stray_bytes();
    void start_message();
    void end_message();
    // Counts a problem; true when it is one of those listed, whose text is wanted.
    bool count_problem();

    std::size_t kept_timbres_;
    SyxContents contents_;
    std::size_t offset_ = 0;  // of the next byte
    bool in_message_ = false;
    std::size_t message_offset_ = 0;  // of its F0
    std::size_t message_length_ = 0;  // bytes so far, F0 (and F7) included
    std::vector<uint8_t> message_;    // its first bytes
    std::size_t stray_offset_ = 0;
    std::size_t stray_length_ = 0;  // bytes outside any message, not reported yet
};

// The file read a piece at a time.
SyxContents read_syx_file(const std::string& path, std::size_t kept_timbres);

// The whole-timbre data set for part, one after another.
std::vector<uint8_t> syx_bytes(std::span<const timbre::TimbreData> timbres, int part);

// "FILE: message at byte N: reason"
std::string describe(const std::string& path, const SyxProblem& problem);
// The listed problems on standard error, each line ending in suffix, then
// "FILE: … and N more" when there were more.
void report_problems(const std::string& path, const SyxContents& contents, const char* suffix);

}  // namespace cli
