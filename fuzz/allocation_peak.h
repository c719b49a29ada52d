// The most heap memory held at once while one is alive, beyond what was held
// when it was made: counted by hooks on the sanitizer's allocator, which
// every fuzz target is built with, so that a target can check a bound on the
// memory of the code it runs.
#pragma once

#include <cstddef>

namespace fuzz {

class AllocationPeak {
public:
    AllocationPeak();
    AllocationPeak(const AllocationPeak&) = delete;
    AllocationPeak& operator=(const AllocationPeak&) = delete;
    // Bytes, from the making of this one to now.
    std::size_t bytes() const;

private:
    long long start_;
};

}  // namespace fuzz
