// Records that hold the same timbre data, found in linear time for libraries
// of any size: diff pairs them up, verify reports them.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "library/library_file.h"

namespace cli {

// Calls take once for each distinct timbre data among records, with the places
// (indexes into records) of every record that holds it, in ascending order.
void for_each_same_data(std::span<const library::LibraryRecord* const> records,
                        const std::function<void(std::span<const uint32_t>)>& take);

}  // namespace cli
