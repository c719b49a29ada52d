// Key scripts of any text: parsed or refused with a line number, never more.
#include <string>

#include "platform/input/key_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    platform::ScriptError error;
    const auto script = platform::parse_key_script(text, error);
    if (!script) {
        if (error.line < 1 || error.message.empty()) __builtin_trap();
        return 0;
    }
    // Every step's keys and path lie inside the script's tables (keys() and path() check).
    std::size_t keys = 0;
    for (const platform::ScriptStep& s : script->steps) {
        const std::size_t count = script->keys(s).size();
        keys += count;
        if (s.kind == platform::ScriptStep::Kind::key && count != 1) __builtin_trap();
        if (s.kind == platform::ScriptStep::Kind::snap && script->path(s).empty()) __builtin_trap();
    }
    // Memory stays with the script's size: never more keys than bytes.
    if (keys > size) __builtin_trap();
    return 0;
}
