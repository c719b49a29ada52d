// The signals' thread once the program ends its own way.
#include "platform/machine/termination.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

namespace {

int threads() {
    int n = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// In the death test's own process: stop_taking_signals has ended the signals'
// thread when it returns, and a SIGTERM that comes after it stays held; the
// program's exit stays its own.
[[noreturn]] void signal_after_stop(platform::SignalEnding when) {
    platform::hold_termination_signals(when, nullptr);
    const int watching = threads();
    platform::stop_taking_signals();
    const int stopped = threads();
    kill(getpid(), SIGTERM);
    sigset_t pending;
    sigpending(&pending);
    std::fprintf(stderr, "threads ended %d, SIGTERM held %d\n", watching - stopped, sigismember(&pending, SIGTERM));
    std::_Exit(0);
}

TEST(TerminationDeathTest, ASignalAfterTheStopLeavesTheExitToTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const auto when : {platform::SignalEnding::at_once, platform::SignalEnding::at_safe_point})
        EXPECT_EXIT(signal_after_stop(when), ::testing::ExitedWithCode(0), "threads ended 1, SIGTERM held 1")
            << (when == platform::SignalEnding::at_once ? "at once" : "at a safe point");
}

}  // namespace
