// A library or tone file that another program keeps locked: every command
// that changes it waits 5 s at most, saying so after the first second, then
// fails naming the file and writes nothing. Each command is a test of its
// own, so that ctest waits out their locks side by side; move goes the way
// of rename and delete.
#include <chrono>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/deadline.h"
#include "tests/support/held_lock.h"
#include "tests/tool/tool_fixture.h"

namespace {

using namespace tool_test;
using Kind = test::HeldLock::Kind;

std::string tone_text() {
    std::string text;
    for (int n = 1; n <= 128; ++n) text += std::to_string(n) + "\tTONE " + std::to_string(n) + "\tTYPE\n";
    return text;
}

// The files each command finds; the one another program locks among them.
void prepare(const test::WorkFolder& folder) {
    folder.write("L.tmb", record("PIANO", block("PIANO", 1)) + record("ORGAN", block("ORGAN", 2)));
    folder.write("SRC.tmb", record("BASS", block("BASS", 3)));
    folder.write("in.syx", as_string(data_set(1, block("BELLS", 4))));
    folder.write("t.tsv", tone_text());
    folder.write("tone1.dat", std::string(7 + 2 * 128 * 12, ' '));
}

std::map<std::string, std::string> contents(const test::WorkFolder& folder) {
    std::map<std::string, std::string> files;
    for (const std::string& name : folder_names(folder)) files[name] = folder.read(name);
    return files;
}

struct LockedCase {
    const char* name;
    std::vector<std::string> args;
    const char* locked;  // the file the other program holds
    Kind kind;
};

std::string case_name(const testing::TestParamInfo<LockedCase>& info) { return info.param.name; }
// For the test's name in ctest's list, in place of the case's bytes.
void PrintTo(const LockedCase& c, std::ostream* out) { *out << c.name; }

const LockedCase locked_cases[] = {
    {"Rename", {"rename", "L.tmb", "1", "X"}, "L.tmb", Kind::exclusive},
    {"DeleteUnderASharedLock", {"delete", "L.tmb", "1"}, "L.tmb", Kind::shared},
    {"CopyIntoASharedLockedLibrary", {"copy", "SRC.tmb", "1", "L.tmb"}, "L.tmb", Kind::shared},
    {"Import", {"import", "in.syx", "L.tmb"}, "L.tmb", Kind::exclusive},
    {"Backup", {"backup", "L.tmb"}, "L.tmb", Kind::exclusive},
    {"TonesImport", {"tones", "import", "t.tsv", "tone1.dat"}, "tone1.dat", Kind::exclusive},
};

class HeldLock : public testing::TestWithParam<LockedCase> {};

TEST_P(HeldLock, TheCommandWaitsFiveSecondsThenFailsAndWritesNothing) {
    const LockedCase& c = GetParam();
    test::WorkFolder folder;
    prepare(folder);
    const auto before = contents(folder);
    const test::HeldLock other(folder / c.locked, c.kind);
    ASSERT_TRUE(other.held());
    const test::RunResult r = run_tool(folder, c.args);
    EXPECT_EQ(r.exit_code, 1);
    const std::string file = c.locked;
    EXPECT_EQ(r.err, "qdl55tool: " + file + ": locked by another program; waiting up to 5 s\n" + "qdl55tool: " + file +
                         ": still locked by another program after 5 s; nothing was written\n");
    EXPECT_EQ(contents(folder), before);  // no file changed, none left beside them
}

INSTANTIATE_TEST_SUITE_P(Commands, HeldLock, testing::ValuesIn(locked_cases), case_name);

// The other program lets go while the tool waits: the command is done then.
TEST(HeldLockReleased, TheCommandGoesOnOnceTheLockIsFree) {
    const test::Deadline deadline;  // the tool's own limit is 5 s
    test::WorkFolder folder;
    prepare(folder);
    test::HeldLock other(folder / "L.tmb", Kind::exclusive);
    ASSERT_TRUE(other.held());
    test::Child tool({QDL55_TOOL_BINARY, "rename", "L.tmb", "1", "X"}, {}, folder.path(), folder / "tool");
    const std::string notice = "qdl55tool: L.tmb: locked by another program; waiting up to 5 s\n";
    while (tool.running() && tool.err() != notice) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    other.release();
    EXPECT_TRUE(tool.exited_with(0)) << tool.how();
    EXPECT_EQ(tool.err(), notice + "L.tmb: record 1 \"PIANO\" renamed \"X\"\n");
    EXPECT_EQ(name_of(folder.read("L.tmb"), 0), typed("X"));
}

}  // namespace
