// The whole programs against a lock another program keeps, and started with
// their standard streams closed. The test itself holds the lock: flock locks
// belong to an open file, so the program under test meets it as another
// program's.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/deadline.h"
#include "tests/support/harness.h"
#include "tests/support/held_lock.h"
#include "tests/tool/tool_fixture.h"

namespace {

namespace fs = std::filesystem;
using Kind = test::HeldLock::Kind;
using tool_test::block;
using tool_test::record;
using tool_test::typed;

// Open library waits out the other program's lock, shows message 1, and the
// editor goes on: the message box takes its key and the Quit after it ends
// the editor as always. The wait is said on standard error.
TEST(HeldLock, TheEditorWaitsThenGoesOn) {
    test::WorkFolder folder;
    folder.write("LIB.tmb", record(typed("PIANO"), block("PIANO", 1)));
    const test::HeldLock other(folder / "LIB.tmb", Kind::exclusive);
    ASSERT_TRUE(other.held());
    test::RunOptions options;
    options.video = "hercules";
    const test::RunResult r = test::run_headless(folder, "alt-f o \"lib\" enter space alt-f q", options);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, test::closing_line);
    EXPECT_EQ(r.err, "qdl55: LIB.tmb: locked by another program; waiting up to 5 s\n");
}

// SIGTERM while a program waits for a lock ends it at once, the editor as
// Quit does (its closing line), and nothing is written.
TEST(HeldLock, ASignalEndsTheWait) {
    struct Case {
        const char* what;
        std::vector<std::string> argv;
        bool editor;
        std::string notice;
    };
    const std::vector<Case> cases = {
        {"qdl55tool",
         {QDL55_TOOL_BINARY, "rename", "LIB.tmb", "1", "X"},
         false,
         "qdl55tool: LIB.tmb: locked by another program; waiting up to 5 s\n"},
        {"qdl55", {QDL55_BINARY}, true, "qdl55: LIB.tmb: locked by another program; waiting up to 5 s\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const test::Deadline deadline;
        test::WorkFolder folder;
        const std::string library = record(typed("PIANO"), block("PIANO", 1));
        folder.write("LIB.tmb", library);
        const test::HeldLock other(folder / "LIB.tmb", Kind::exclusive);
        ASSERT_TRUE(other.held());
        const auto env = c.editor ? test::headless_settings(folder, "alt-f o \"lib\" enter space alt-f q", "hercules")
                                  : std::map<std::string, std::string>{};
        test::Child program(c.argv, env, folder.path(), folder / "program");
        while (program.running() && program.err() != c.notice)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(program.running()) << program.how();
        const int status = program.stop(SIGTERM);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << program.how();
        EXPECT_EQ(program.out(), c.editor ? test::closing_line : "");
        EXPECT_EQ(program.err(), c.notice);
        EXPECT_EQ(folder.read("LIB.tmb"), library);
    }
}

// A program started with descriptors 0, 1 and 2 closed, in folder.
class ClosedStreamsChild {
public:
    ClosedStreamsChild(std::vector<std::string> argv, const std::map<std::string, std::string>& env,
                       const fs::path& folder) {
        std::vector<std::string> vars = test::child_environment(env);
        std::vector<char*> envp, args;
        for (auto& v : vars) envp.push_back(v.data());
        envp.push_back(nullptr);
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addclose(&actions, fd);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        started_ = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ClosedStreamsChild() {
        if (started_ && !ended_) {
            kill(pid_, SIGKILL);
            wait();
        }
    }
    ClosedStreamsChild(const ClosedStreamsChild&) = delete;
    ClosedStreamsChild& operator=(const ClosedStreamsChild&) = delete;

    bool started() const { return started_; }
    pid_t pid() const { return pid_; }
    bool running() {
        if (!ended_ && waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
        return !ended_;
    }
    int wait() {
        while (!ended_ && waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
        }
        ended_ = true;
        return status_;
    }
    // What descriptor fd of the program is ("/dev/null", "anon_inode:[signalfd]"); empty when none.
    std::string descriptor(int fd) const {
        std::error_code ec;
        const fs::path target = fs::read_symlink("/proc/" + std::to_string(pid_) + "/fd/" + std::to_string(fd), ec);
        return ec ? std::string() : target.string();
    }
    // Whether a descriptor of the program is open on path.
    bool has_open(const fs::path& path) const {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", ec))
            if (fs::read_symlink(e.path(), ec) == path) return true;
        return false;
    }
    // Whether the program has loaded a file whose name ends so.
    bool has_loaded(const std::string& leaf) const {
        return test::file_bytes("/proc/" + std::to_string(pid_) + "/maps").find("/" + leaf + "\n") != std::string::npos;
    }

private:
    pid_t pid_ = -1;
    int status_ = 0;
    bool started_ = false;
    bool ended_ = false;
};

// Each program, caught where it waits (for a lock the test holds, or for a
// key in its window), has descriptors 0, 1 and 2 on /dev/null, so that
// neither its signal descriptor nor a file it opened took their numbers; let
// go, it ends as it would with the streams open.
TEST(ClosedStandardStreams, EveryProgramHasThemOnDevNull) {
    struct Case {
        const char* what;
        std::vector<std::string> argv;
        std::function<std::map<std::string, std::string>(const test::WorkFolder&)> env;
        const char* locked;  // the file it waits for; none: its window's key wait
        std::function<void(const test::WorkFolder&)> check;
    };
    const std::vector<Case> cases = {
        {"qdl55tool rename",
         {QDL55_TOOL_BINARY, "rename", "LIB.tmb", "1", "X"},
         [](const test::WorkFolder&) { return std::map<std::string, std::string>{}; },
         "LIB.tmb",
         [](const test::WorkFolder& f) { EXPECT_EQ(f.read("LIB.tmb").substr(0, 12), typed("X")); }},
        {"qdl55, Open library",
         {QDL55_BINARY},
         [](const test::WorkFolder& f) {
             return test::headless_settings(f, "alt-f o \"lib\" enter alt-f q", "hercules");
         },
         "LIB.tmb",
         nullptr},
        {"qdl55lgo in a window",
         {QDL55_LOGO_PROGRAM},
         [](const test::WorkFolder&) {
             return std::map<std::string, std::string>{{"QDL55_SCREEN", "window"}, {"SDL_VIDEODRIVER", "dummy"}};
         },
         nullptr,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const test::Deadline deadline;
        test::WorkFolder folder;
        folder.write("LIB.tmb", record(typed("PIANO"), block("PIANO", 1)));
        test::HeldLock other(folder / "LIB.tmb", Kind::exclusive);
        ASSERT_TRUE(other.held());
        ClosedStreamsChild program(c.argv, c.env(folder), folder.path());
        ASSERT_TRUE(program.started());
        auto waiting = [&] {
            return c.locked ? program.has_open(fs::canonical(folder / c.locked))
                            : program.has_loaded("qdl55-window.so");
        };
        while (program.running() && !waiting()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(program.running()) << "ended with status " << program.wait();
        for (int fd = 0; fd <= 2; ++fd) EXPECT_EQ(program.descriptor(fd), "/dev/null") << "descriptor " << fd;
        other.release();
        if (!c.locked) kill(program.pid(), SIGTERM);  // the logo waits for a key for ever
        const int status = program.wait();
        if (c.locked) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
        }
        if (c.check) c.check(folder);
    }
}

}  // namespace
