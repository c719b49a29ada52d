// The signals' thread once the program ends its own way.
#include "platform/termination.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

namespace {

// In the death test's own process: a SIGTERM that comes after
// stop_taking_signals is not acted on; the program's exit stays its own.
[[noreturn]] void signal_after_stop(platform::SignalEnding when) {
    platform::hold_termination_signals(when, nullptr);
    platform::stop_taking_signals();
    kill(getpid(), SIGTERM);
    sigset_t pending;
    sigpending(&pending);
    std::fprintf(stderr, "SIGTERM held %d\n", sigismember(&pending, SIGTERM));
    std::_Exit(0);
}

TEST(TerminationDeathTest, ASignalAfterTheStopLeavesTheExitToTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const auto when : {platform::SignalEnding::at_once, platform::SignalEnding::at_safe_point})
        EXPECT_EXIT(signal_after_stop(when), ::testing::ExitedWithCode(0), "SIGTERM held 1")
            << (when == platform::SignalEnding::at_once ? "at once" : "at a safe point");
}

}  // namespace
