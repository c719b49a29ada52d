// The headless PC: no monitor, keys from a key script, PNG snapshots.
#pragma once

#include <string>

namespace platform {

// Reads and parses the key script and connects it to the keyboard. On failure
// returns false with a message naming the script and the line.
bool headless_start(const std::string& script_path, std::string& error);

}  // namespace platform
