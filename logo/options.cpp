#include "logo/options.h"

#include <array>
#include <cctype>

namespace logo {

namespace {

constexpr unsigned longest_time_s = 3600;
constexpr std::size_t time_digits = 4;

bool is_separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '/' || c == ':'; }

// The /T value after position at; nothing when it is missing, 0, too long or too large.
std::optional<unsigned> read_time(std::string_view line, std::size_t at) {
    // Slots still holding their letter are empty.
    std::array<char, time_digits> slots = {'T', 'I', 'C', 'K'};
    std::size_t stored = 0;
    for (std::size_t i = at; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ',') continue;
        if (c < '0' || c > '9') break;
        if (c == '0' && stored == 0) continue;
        if (stored == time_digits) return std::nullopt;
        slots[stored++] = static_cast<char>(c - '0');
    }
    if (stored == 0) return std::nullopt;
    unsigned value = 0, weight = 1;
    for (std::size_t k = stored; k-- > 0;) {
        value += static_cast<unsigned>(slots[k]) * weight;
        weight *= 10;
    }
    if (value > longest_time_s) return std::nullopt;
    return value;
}

}  // namespace

Options parse_options(std::string_view command_line) {
    Options o;
    o.line.reserve(command_line.size());
    for (char c : command_line) o.line.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    const std::string& line = o.line;

    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        if (line[i] != '/') continue;
        const char letter = line[i + 1];
        if (letter == 'F' || letter == 'N') {
            o.error = OptionError::refused;
            return o;
        }
        if (letter == 'K' && !o.key_list_at) o.key_list_at = i + 2;
    }
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        if (line[i] != '/' || line[i + 1] != 'T') continue;
        const auto seconds = read_time(line, i + 2);
        if (!seconds) o.error = OptionError::bad_time;
        else o.wait_limit = seconds_to_ticks(*seconds);
        break;
    }
    return o;
}

std::vector<KeyEntry> key_list(std::string_view line, std::size_t at) {
    std::vector<KeyEntry> entries;
    bool extended = false;
    for (std::size_t i = at; i < line.size() && line[i] != ';'; ++i) {
        const char c = line[i];
        if (is_separator(c)) {
            extended = false;
        } else if (c == '\\' && !extended) {
            extended = true;
        } else {
            entries.push_back({c, extended});
            extended = false;
        }
    }
    return entries;
}

std::optional<char> extended_key_character(uint8_t code) {
    // Codes 0x3B..0x51: F1..F10, then the cursor block of the keypad.
    constexpr std::string_view names = "1234567890\0\0HUP\0L\0R\0EDN";
    if (code < 0x3B || code > 0x51) return std::nullopt;
    const char c = names[static_cast<std::size_t>(code - 0x3B)];
    if (c == '\0') return std::nullopt;
    return c;
}

std::optional<uint8_t> match_key(const std::vector<KeyEntry>& entries, ConsoleKey key) {
    KeyEntry wanted;
    if (key.character != 0) {
        wanted = {static_cast<char>(std::toupper(key.character)), false};
    } else {
        const auto c = extended_key_character(key.second_code);
        if (!c) return std::nullopt;
        wanted = {*c, true};
    }
    if (entries.empty()) return 0;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i] == wanted) return static_cast<uint8_t>(i + 1);
    return std::nullopt;
}

}  // namespace logo
