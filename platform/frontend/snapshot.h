#pragma once

#include <string>

namespace platform {

// Writes what the monitor shows now to path as an RGB PNG: beside it first,
// renamed over it once whole, so that a full disk leaves no cut picture.
bool write_snapshot(const std::string& path, std::string& error);

}  // namespace platform
