// Key scripts: the keyboard of the headless PC.
//
// Tokens are separated by white space; '#' starts a comment to the end of the
// line. A single character is that key as typed; names (any case): enter, esc,
// backspace, tab, space, up, down, left, right, pgup, pgdn, home, end, ins,
// del, f1..f10, alt-a..alt-z, ctrl-c, ctrl-break. "text" types its characters
// (\" and \\ inside). snap:PATH writes the screen to PATH as a PNG. [ ... ] is
// a burst: its keys enter the buffer together.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct ScriptStep {
    enum class Kind { key, burst, snap, ctrl_break };
    Kind kind = Kind::key;
    std::vector<uint16_t> keys;   // one for a key, the burst's keys
    std::string path;             // for snap
    int line = 0;
};

struct ScriptError {
    int line = 0;
    std::string message;
};

// Parses a whole script; on an error returns nothing and fills error.
std::optional<std::vector<ScriptStep>> parse_key_script(const std::string& text, ScriptError& error);

// The key a name stands for ("enter", "F1", "alt-x"...), if it is one.
std::optional<uint16_t> key_for_name(const std::string& name);

}  // namespace platform
