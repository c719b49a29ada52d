// A broken internal invariant ends the program at once, in release builds too:
// going on would write outside a buffer or lose a saved screen.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <source_location>

namespace shell {

inline void check_invariant(bool holds, const char* what,
                            std::source_location where = std::source_location::current()) {
    if (holds) return;
    std::fprintf(stderr, "%s:%u: internal error: %s\n", where.file_name(), static_cast<unsigned>(where.line()), what);
    std::abort();
}

}  // namespace shell
