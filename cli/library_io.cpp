#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "cli/syx.h"
#include "cli/tool.h"
#include "tones/tone_format.h"

namespace cli {

LibraryFile::LibraryFile(const std::string& path) : path_(path), fd_(open_input(path)) {
    try {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) throw Failure(path + ": cannot read: " + std::strerror(errno));
        size_ = static_cast<std::size_t>(st.st_size);
        constexpr auto most = max_library_records * sizeof(library::LibraryRecord);
        if (size_ > most)
            throw Failure(path + ": " + std::to_string(size_) + " bytes: too large (" + program + " reads at most " +
                          std::to_string(most / (1024 * 1024)) + " MB of a library it does not change)");
        // What the bytes are is settled by the first record or so, unless they are
        // text or exclusive messages.
        LibraryCheck check;
        std::vector<uint8_t> piece(64 * 1024);
        std::size_t at = 0;
        while (at < size_ && !check.settled()) {
            const std::size_t n = read_at(at, {piece.data(), std::min(piece.size(), size_ - at)});
            if (n == 0) break;
            check.take({piece.data(), n});
            at += n;
        }
        check.skip(size_ - at);
        if (const std::string why = check.why(); !why.empty())
            throw Failure(path + ": not a timbre library (" + why + ")");
    } catch (...) {
        ::close(fd_);
        throw;
    }
}

LibraryFile::~LibraryFile() { ::close(fd_); }

std::size_t LibraryFile::read_at(std::size_t at, std::span<uint8_t> into) const {
    std::size_t got = 0;
    while (got < into.size()) {
        const ssize_t n = ::pread(fd_, into.data() + got, into.size() - got, static_cast<off_t>(at + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw Failure(path_ + ": cannot read: " + std::strerror(errno));
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

void LibraryFile::read(std::size_t first, std::span<library::LibraryRecord> into) const {
    const std::span<uint8_t> bytes(reinterpret_cast<uint8_t*>(into.data()), into.size_bytes());
    if (read_at(first * sizeof(library::LibraryRecord), bytes) < bytes.size())
        throw Failure(path_ + ": cannot read: the file was cut short while it was read");
}

Library load_library(const std::string& path) {
    if (is_standard_stream(path)) return library_from_bytes(path, read_file(path));
    // Read into the records themselves: no second copy of a large library.
    const LibraryFile file(path);
    Library lib;
    lib.records.resize(file.count());
    file.read(0, lib.records);
    return lib;
}

std::vector<uint8_t> library_bytes(std::span<const library::LibraryRecord> records) {
    std::vector<uint8_t> bytes(records.size() * sizeof(library::LibraryRecord));
    if (!records.empty()) std::memcpy(bytes.data(), records.data(), bytes.size());
    return bytes;
}

namespace {

constexpr uint8_t end_of_exclusive = 0xF7;
constexpr std::array<uint8_t, 8> png_signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// The signature and the length and type of the first chunk, which every PNG
// file begins with: bytes 12 to 15 are no timbre name's nibbles.
constexpr std::array<uint8_t, 16> png_start = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                                               0,    0,   0,   13,  'I',  'H',  'D',  'R'};

bool is_line_break_or_tab(uint8_t b) { return b == '\t' || b == '\n' || b == '\r'; }

// Text as a message would call it: no control characters but line breaks.
bool only_text(std::span<const uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](uint8_t b) { return b >= 0x20 ? b != 0x7F : is_line_break_or_tab(b); });
}

// Printable ASCII and line breaks alone, as the tool's JSON and .tsv text is.
bool is_ascii_text(uint8_t b) { return (b >= 0x20 && b < 0x7F) || is_line_break_or_tab(b); }

}  // namespace

void LibraryCheck::take(std::span<const uint8_t> bytes) {
    size_ += bytes.size();
    for (const uint8_t b : bytes) {
        // A library's first record settles everything but its size.
        if (settled()) return;
        if (start_.size() < png_start.size()) start_.push_back(b);
        if (ascii_ && !is_ascii_text(b)) ascii_ = false;
        if (!first_ && !is_real_time(b)) first_ = b;
        // Exclusive messages and nothing else, as in a .syx file: each from F0
        // through data bytes to F7, back to back, real-time bytes anywhere.
        if (broken_ || is_real_time(b)) continue;
        if (!inside_) {
            if (b != start_of_exclusive) broken_ = true;
            else inside_ = any_ = true;
        } else if (b == end_of_exclusive) {
            inside_ = false;
        } else if (b >= 0x80) {
            broken_ = true;
        }
    }
}

std::string LibraryCheck::why() const {
    const std::string size = std::to_string(size_) + " bytes";
    if (size_ == static_cast<std::size_t>(tones::file_bytes)) return size + ", the size of a tone file";
    const bool whole = size_ % library::record_size == 0;
    const bool only_exclusive = !broken_ && any_ && !inside_;
    // An entry name may begin with F0, but records make a whole .syx file only
    // when their last byte is F7 or above, which no timbre value is.
    if (first_ == start_of_exclusive && (!whole || only_exclusive)) return "it begins with F0, as a .syx file does";
    if (!whole) return size + ", not a whole number of " + std::to_string(library::record_size) + "-byte records";
    if (start_.size() == png_start.size() && std::equal(png_start.begin(), png_start.end(), start_.begin()))
        return "it begins as a PNG picture does";
    // Records hold bytes that are no text: a timbre name's high nibbles, 2 to 7
    // for printable characters.
    if (size_ > 0 && ascii_) return "it holds only text, as a JSON export does";
    return {};
}

std::string not_a_library(std::span<const uint8_t> bytes) {
    LibraryCheck check;
    check.take(bytes);
    return check.why();
}

std::vector<uint8_t> library_file_bytes(const std::string& path, std::span<const library::LibraryRecord> records) {
    std::vector<uint8_t> bytes = library_bytes(records);
    if (const std::string why = not_a_library(bytes); !why.empty())
        throw Failure((is_standard_stream(path) ? std::string("(standard output)") : path) +
                      ": the records would not read back as a library (" + why + "); nothing was written");
    return bytes;
}

std::string file_contents_description(const std::string& path) {
    // A larger file is only measured: reading it for a message would take too long.
    constexpr std::size_t read_at_most = 64 * 1024 * 1024;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {};
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    std::vector<uint8_t> bytes(std::min(size, read_at_most));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    const std::string measured = "a file of " + count_of(size, "byte", "bytes");
    if (size == 0) return "an empty file";
    if (got < size) return measured;

    // Known by the same rule as where a library is read.
    if (not_a_library(bytes).empty())
        return "a library of " + count_of(size / library::record_size, "timbre", "timbres");
    // Real-time bytes may stand anywhere in a capture of MIDI; data bytes are below 0x80.
    const auto first = std::find_if_not(bytes.begin(), bytes.end(), is_real_time);
    if (first != bytes.end() && *first == start_of_exclusive)
        return "a .syx file of " +
               count_of(static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), start_of_exclusive)), "message",
                        "messages");
    if (size >= png_signature.size() && std::equal(png_signature.begin(), png_signature.end(), bytes.begin()))
        return "a PNG picture";
    if (only_text(bytes)) {
        const auto lines = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
        return "a text file of " + count_of(lines + (bytes.back() == '\n' ? 0 : 1), "line", "lines");
    }
    if (size == static_cast<std::size_t>(tones::file_bytes)) return "a tone file";
    return measured;
}

Library library_from_bytes(const std::string& path, std::span<const uint8_t> bytes) {
    if (const std::string why = not_a_library(bytes); !why.empty())
        throw Failure(input_name(path) + ": not a timbre library (" + why + ")");
    Library lib;
    lib.records.resize(bytes.size() / library::record_size);
    if (!bytes.empty()) std::memcpy(lib.records.data(), bytes.data(), bytes.size());
    return lib;
}

Library load_library_or_empty(const std::string& path) {
    if (!file_exists(path)) return {};
    return load_library(path);
}

void check_room(const std::string& path, const Library& lib, std::size_t count) {
    if (lib.records.size() + count > static_cast<std::size_t>(library::max_records))
        throw Failure(path + ": " + std::to_string(lib.records.size()) + " records and " + std::to_string(count) +
                      " more would pass the limit of " + std::to_string(library::max_records) + "; nothing was added");
}

void append_records(FileUpdate& file, const Library& lib, const std::vector<library::LibraryRecord>& added) {
    check_room(file.path(), lib, added.size());
    std::vector<library::LibraryRecord> all = lib.records;
    all.insert(all.end(), added.begin(), added.end());
    file.replace(library_file_bytes(file.path(), all));
}

library::LibraryRecord record_named_from_timbre(const timbre::TimbreData& data) {
    library::LibraryRecord record;
    // Typed as it is shown: the blanks that fill the timbre name are not keys.
    record.entry_name = library::typed_entry_name(library::trimmed_name(timbre_name_text(data).c_str()));
    record.data = data;
    return record;
}

std::string text_until_zero(std::span<const uint8_t> bytes) {
    std::string text;
    for (const uint8_t b : bytes) {
        if (b == 0) break;
        text += static_cast<char>(b);
    }
    return text;
}

std::string entry_name_text(const library::LibraryRecord& record) { return text_until_zero(record.entry_name); }

std::string timbre_name_text(const timbre::TimbreData& data) { return timbre::decode_timbre_name(data).data(); }

std::string escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto b = static_cast<uint8_t>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (b >= 32 && b <= 126) {
            out += c;
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        }
    }
    return out;
}

std::string json_name(const char* key, std::span<const uint8_t> bytes) {
    const std::string text = library::trimmed_name(text_until_zero(bytes).c_str());
    std::string out = "\"" + std::string(key) + "\": " + json_string(escaped(text)) + ", \"" + key + "_bytes\": [";
    for (std::size_t i = 0; i < bytes.size(); ++i) out += (i == 0 ? "" : ", ") + std::to_string(bytes[i]);
    return out + "]";
}

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto b = static_cast<uint8_t>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b >= 32 && b <= 126) {
            out += c;
        } else {
            // Names come escaped; what is left here are control characters.
            char code[7];
            std::snprintf(code, sizeof code, "\\u%04X", b);
            out += code;
        }
    }
    return out + "\"";
}

}  // namespace cli
