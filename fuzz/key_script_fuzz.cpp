// Key scripts of any text: parsed or refused with a line number, never more.
#include <string>

#include "platform/key_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    platform::ScriptError error;
    const auto steps = platform::parse_key_script(text, error);
    if (!steps) {
        if (error.line < 1 || error.message.empty()) __builtin_trap();
        return 0;
    }
    for (const platform::ScriptStep& s : *steps) {
        if (s.kind == platform::ScriptStep::Kind::key && s.keys.size() != 1) __builtin_trap();
        if (s.kind == platform::ScriptStep::Kind::snap && s.path.empty()) __builtin_trap();
    }
    return 0;
}
