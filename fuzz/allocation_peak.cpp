#include "fuzz/allocation_peak.h"

#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace fuzz {

namespace {

// Signed: memory taken before the hooks were in place is given back after.
std::atomic<long long> held{0};
std::atomic<long long> peak{0};

void on_malloc(const volatile void*, std::size_t size) {
    const long long now = held += static_cast<long long>(size);
    long long seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
}

void on_free(const volatile void* pointer) {
    if (pointer != nullptr) held -= static_cast<long long>(__sanitizer_get_allocated_size(pointer));
}

bool install() {
    if (__sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) == 0) std::abort();
    return true;
}

}  // namespace

AllocationPeak::AllocationPeak() {
    static const bool installed = install();
    (void)installed;
    start_ = held.load();
    peak = start_;
}

std::size_t AllocationPeak::bytes() const { return static_cast<std::size_t>(std::max(0LL, peak.load() - start_)); }

}  // namespace fuzz
