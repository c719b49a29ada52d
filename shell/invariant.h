// A broken internal invariant ends the program at once, in release builds too:
// going on would write outside a buffer or lose a saved screen.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace shell {

// what names the function and the rule, as the one line on standard error.
inline void check_invariant(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "internal error: %s\n", what);
    std::abort();
}

}  // namespace shell
