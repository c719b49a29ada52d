// Orders of records that a sort test or benchmark builds its files from.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace test {

// The sort key's rank of the record at each place, so that every partition of
// a middle-pivot quicksort is as lopsided as it can be: the record in the
// middle of each range is the smallest of it, and each pass splits off that
// one record only.
inline std::vector<int> ranks_against_the_middle_pivot(int count) {
    std::vector<int> at(static_cast<std::size_t>(count));  // which record is at each place
    for (int k = 0; k < count; ++k) at[static_cast<std::size_t>(k)] = k;
    std::vector<int> rank(static_cast<std::size_t>(count));
    int next = 0;
    for (int lo = 0, hi = count - 1; lo <= hi; ++lo) {
        const std::size_t middle = static_cast<std::size_t>((lo + hi) / 2);
        rank[static_cast<std::size_t>(at[middle])] = next++;
        std::swap(at[static_cast<std::size_t>(lo)], at[middle]);
    }
    return rank;
}

}  // namespace test
