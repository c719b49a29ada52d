#pragma once

#include <string>

namespace platform {

// Writes what the monitor shows now to path as an RGB PNG.
bool write_snapshot(const std::string& path, std::string& error);

}  // namespace platform
