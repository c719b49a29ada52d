// Before any test runs: the store is off in the test program itself, so that
// an editor run in-process records nothing. Programs a test starts get the
// setting from child_environment (harness.h).
#include <cstdlib>

namespace {

[[maybe_unused]] const bool store_off = [] { return setenv("QDL55_STORE", "none", 1) == 0; }();

}  // namespace
