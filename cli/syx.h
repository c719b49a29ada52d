// .syx files: exclusive messages back to back, as every librarian writes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "timbre/timbre_data.h"

namespace cli {

struct SyxTimbre {
    int part = 1;                 // 1..6, from the address
    timbre::TimbreData data;
    std::size_t offset = 0;       // of its F0 in the file
};

struct SyxProblem {
    std::size_t offset = 0;
    std::string reason;
};

struct SyxContents {
    std::vector<SyxTimbre> timbres;
    std::vector<SyxProblem> problems;   // messages (and stray bytes) that are not a timbre
};

// Every message of the file: whole-timbre data sets of the module whose
// manufacturer, device, model, command, address, size and checksum are right
// become timbres; anything else is a problem, in file order.
SyxContents parse_syx(std::span<const uint8_t> bytes);

// The whole-timbre data set for part, one after another.
std::vector<uint8_t> syx_bytes(std::span<const timbre::TimbreData> timbres, int part);

// "FILE: message at byte N: reason"
std::string describe(const std::string& path, const SyxProblem& problem);

}  // namespace cli
