// Variations of timbres: the number generator whose sequence a seed fixes on
// every system, whatever the C++ library's own distributions do.
#pragma once

#include <cstdint>

namespace cli {

// SplitMix64: each number is the seed's step count run through a fixed mix.
struct Generator {
    uint64_t state = 0;
    uint64_t next() {
        state += 0x9E3779B97F4A7C15ULL;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
};

// 0 .. count - 1, each equally likely: numbers past the last whole multiple
// of count are drawn again. count must not be 0.
inline uint64_t draw_below(Generator& generator, uint64_t count) {
    const uint64_t limit = UINT64_MAX - UINT64_MAX % count;
    for (;;) {
        const uint64_t n = generator.next();
        if (n < limit) return n % count;
    }
}

}  // namespace cli
