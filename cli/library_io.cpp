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

Library load_library(const std::string& path) { return library_from_bytes(path, read_file(path)); }

std::vector<uint8_t> library_bytes(std::span<const library::LibraryRecord> records) {
    std::vector<uint8_t> bytes(records.size() * sizeof(library::LibraryRecord));
    if (!records.empty()) std::memcpy(bytes.data(), records.data(), bytes.size());
    return bytes;
}

std::string not_a_library(std::span<const uint8_t> bytes) {
    const std::string size = std::to_string(bytes.size()) + " bytes";
    if (bytes.size() == static_cast<std::size_t>(tones::file_bytes)) return size + ", the size of a tone file";
    // A library's first byte is a typed name's first character, never F0.
    if (!bytes.empty() && bytes[0] == start_of_exclusive) return "it begins with F0, as a .syx file does";
    if (bytes.size() % library::record_size != 0)
        return size + ", not a whole number of " + std::to_string(library::record_size) + "-byte records";
    return {};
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

    // Real-time bytes may stand anywhere in a capture of MIDI; data bytes are below 0x80.
    const auto first = std::find_if(bytes.begin(), bytes.end(), [](uint8_t b) { return b < 0xF8; });
    if (first != bytes.end() && *first == start_of_exclusive)
        return "a .syx file of " +
               count_of(static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), start_of_exclusive)), "message",
                        "messages");
    constexpr std::array<uint8_t, 8> png_signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= png_signature.size() && std::equal(png_signature.begin(), png_signature.end(), bytes.begin()))
        return "a PNG picture";
    // A library or tone file holds zero bytes; text (JSON, tab-separated) has none.
    const bool text = std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) {
        return b >= 0x20 ? b != 0x7F : b == '\t' || b == '\n' || b == '\r';
    });
    if (text) {
        const auto lines = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
        return "a text file of " + count_of(lines + (bytes.back() == '\n' ? 0 : 1), "line", "lines");
    }
    if (size == static_cast<std::size_t>(tones::file_bytes)) return "a tone file";
    if (not_a_library(bytes).empty())
        return "a library of " + count_of(size / library::record_size, "timbre", "timbres");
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
    std::vector<uint8_t> bytes = library_bytes(lib.records);
    const std::vector<uint8_t> more = library_bytes(added);
    bytes.insert(bytes.end(), more.begin(), more.end());
    file.replace(bytes);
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
