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
#include <span>
#include <string>
#include <vector>

namespace platform {

// One step of a script, small because a script may be large: a key, a burst
// (its keys are in KeyScript::burst_keys), a snap, a ctrl-break.
struct ScriptStep {
    enum class Kind : uint8_t { key, burst, snap, ctrl_break };
    Kind kind = Kind::key;
    uint16_t key = 0;   // for a key
    uint32_t item = 0;  // a burst's place in KeyScript::bursts, a snap's in KeyScript::snap_paths
    int line = 0;
};

struct KeyScript {
    struct Burst {
        uint32_t first = 0;  // in burst_keys
        uint32_t count = 0;
    };
    std::vector<ScriptStep> steps;
    std::vector<uint16_t> burst_keys;  // the keys of every burst, one burst after another
    std::vector<Burst> bursts;
    std::vector<std::string> snap_paths;

    // The keys a step puts into the buffer: one for a key, a burst's keys, none otherwise.
    std::span<const uint16_t> keys(const ScriptStep& step) const;
    // The file a snap writes to; empty for other steps.
    const std::string& path(const ScriptStep& step) const;
};

struct ScriptError {
    int line = 0;
    std::string message;
};

// Parses a whole script; on an error returns nothing and fills error. What it
// keeps is a few bytes for each key, whatever the script's size.
std::optional<KeyScript> parse_key_script(const std::string& text, ScriptError& error);

// The key a name stands for ("enter", "F1", "alt-x"...), if it is one.
std::optional<uint16_t> key_for_name(const std::string& name);

}  // namespace platform
