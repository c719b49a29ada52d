#include "platform/dos/process.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "tests/support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;
using platform::run_program;
using test::ScratchDirectory;

// Sets an environment variable, putting back the old value afterwards.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

void write_script(const fs::path& path, const std::string& body, bool executable = true) {
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, executable ? fs::perms(0755) : fs::perms(0644));
}

struct Entry {
    std::string name;
    std::string body;  // empty: a directory
    bool executable = true;
};

TEST(RunProgramTest, LooksUpNameThenComThenExeInTheCurrentDirectory) {
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        std::string program;
        int expected;
    };
    const std::vector<Case> cases = {
        {"exact name", {{"qdl55lgo", "exit 7"}}, "qdl55lgo", 7},
        {"name in another case", {{"QDL55LGO", "exit 7"}}, "qdl55lgo", 7},
        {"only the .COM, in capitals", {{"QDL55LGO.COM", "exit 3"}}, "qdl55lgo", 3},
        {"only the .EXE", {{"Qdl55lgo.Exe", "exit 5"}}, "qdl55lgo", 5},
        {"bare name before .COM", {{"QDL55LGO.COM", "exit 3"}, {"qdl55lgo", "exit 7"}}, "qdl55lgo", 7},
        {".COM before .EXE", {{"qdl55lgo.exe", "exit 5"}, {"qdl55lgo.com", "exit 3"}}, "qdl55lgo", 3},
        {"a directory is passed over", {{"qdl55lgo", ""}, {"QDL55LGO.COM", "exit 3"}}, "qdl55lgo", 3},
        {"nothing present", {{"other", "exit 7"}}, "qdl55lgo", -1},
        {"not executable", {{"qdl55lgo", "exit 7", false}}, "qdl55lgo", -1},
        {"killed by a signal", {{"qdl55lgo", "kill -TERM $$"}}, "qdl55lgo", 128 + SIGTERM},
        {"no paths", {{"sub", ""}, {"sub/qdl55lgo", "exit 7"}}, "sub/qdl55lgo", -1},
        {"empty name", {{".COM", "exit 3"}}, "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDirectory scratch;
        for (const Entry& entry : c.entries) {
            if (entry.body.empty()) fs::create_directory(entry.name);
            else write_script(entry.name, entry.body, entry.executable);
        }
        EXPECT_EQ(run_program(c.program), c.expected);
    }
}

TEST(RunProgramTest, NeverSearchesPath) {
    ScratchDirectory bin;
    write_script(bin.path() / "qdl55lgo", "exit 7");
    const char* old_path = std::getenv("PATH");
    ScopedEnvironment path("PATH", bin.path().string() + ":" + (old_path ? old_path : "/usr/bin:/bin"));
    ScratchDirectory empty;

    // The shell does find it along PATH, so the lookup below could find it too.
    const int status = std::system("qdl55lgo");
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 7);

    EXPECT_EQ(run_program("qdl55lgo"), -1);
}

TEST(RunProgramTest, PassesTheEnvironmentAndRunsInTheCurrentDirectory) {
    ScratchDirectory scratch;
    ScopedEnvironment code("QDL55_TEST_EXIT_CODE", "42");
    write_script("qdl55lgo", "test -f marker || exit 1\nexit \"$QDL55_TEST_EXIT_CODE\"");
    std::ofstream("marker") << "here";
    EXPECT_EQ(run_program("qdl55lgo"), 42);
}

}  // namespace
