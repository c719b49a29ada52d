// dupes --near: sets of sounds joined through pairs that differ in at most a
// few of their bytes, with the count of pairs it took, so that the promise
// of never comparing more pairs than every pair can be checked.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace cli {

// The 26 bytes after a timbre's name: card, tone and every parameter.
using DupesSound = std::array<uint8_t, 26>;

enum class NearSearch {
    cheaper,     // the block search where it compares fewer pairs, else every pair
    every_pair,  // every pair, whatever it costs
    blocks,      // the block search at every step, whatever it costs
};

struct NearSets {
    std::vector<std::size_t> first_of;  // for each sound, the first sound of its set
    uint64_t planned = 0;               // the pairs to compare at most, known before the first comparison
    uint64_t compared = 0;              // the pairs looked at: compared, or passed over as joined already
};

// Called with the pairs done so far and those planned: once before the first
// comparison, then after every few million pairs, and once at the end.
using NearProgress = std::function<void(uint64_t done, uint64_t planned)>;

struct NearOptions {
    NearSearch search = NearSearch::cheaper;
    bool widest = true;  // the widest vectors the processor has; else 16 bytes, as every x86-64 has
    NearProgress progress;
};

// Joins every two sounds at most near bytes apart, and so each chain of them.
NearSets near_sets(const std::vector<DupesSound>& sounds, std::size_t near, const NearOptions& options = {});

}  // namespace cli
