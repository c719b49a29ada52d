// The module's own history in the store: the six parts as a send found them,
// so that what it replaced can be had back.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace cli {

// Records the six parts (a library of six records) as the module's newest
// version, unless the newest holds them already. Nothing when the store is
// off; a store that cannot be used is one line, and the caller goes on.
void record_module_parts(std::span<const uint8_t> library);

struct ModuleVersion {
    int number = 0;
    std::vector<uint8_t> content;  // a library
};
// The version VERSION names; Failure when the store is off or has no such version.
ModuleVersion module_version(const std::string& text);

}  // namespace cli
