#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace platform {

// Writes what the monitor shows now to path as an RGB PNG: beside it first,
// renamed over it once whole, so that a full disk leaves no cut picture.
bool write_snapshot(const std::string& path, std::string& error);

// Fills one row of a picture, 0xRRGGBB a pixel.
using RowPainter = std::function<void(int y, std::span<uint32_t> row)>;

// The bytes of an RGB PNG file of width x height pixels. The rows are asked
// for from top to bottom, one at a time, so that a picture much larger than
// the screen is never held whole. Empty when libpng fails.
std::vector<uint8_t> png_file_bytes(int width, int height, const RowPainter& paint_row);

}  // namespace platform
