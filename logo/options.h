// The logo program's command line: /F and /N refuse, /K names the keys that
// end the wait, /T shows the picture for a number of seconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace logo {

enum class OptionError { none, refused, bad_time };

struct Options {
    OptionError error = OptionError::none;
    uint16_t wait_limit = 1;                 // timer ticks; 1 = no /T, wait for a key
    std::optional<std::size_t> key_list_at;  // where the first /K's list begins
    std::string line;                        // the command line, upper case
};

Options parse_options(std::string_view command_line);

// n seconds in timer ticks.
constexpr uint16_t seconds_to_ticks(unsigned n) { return static_cast<uint16_t>(n * 18 + n / 5); }

struct KeyEntry {
    char character = 0;
    bool extended = false;  // names an extended key (after a backslash)
    bool operator==(const KeyEntry&) const = default;
};

// The entries of the /K list that begins at line[at].
std::vector<KeyEntry> key_list(std::string_view line, std::size_t at);

// A key as the console read gives it: a character, or 0 and a second code.
struct ConsoleKey {
    uint8_t character = 0;
    uint8_t second_code = 0;  // only for character 0
};

// The character naming an extended key's code in a /K list, if it has one.
std::optional<char> extended_key_character(uint8_t code);

// What a key does to the key wait with a /K list: the exit code it ends the
// wait with, or nothing when it is dropped.
std::optional<uint8_t> match_key(const std::vector<KeyEntry>& entries, ConsoleKey key);

}  // namespace logo
