// rename, delete, move and copy on small libraries: each case checks the whole
// file afterwards, so that a record that is not named stays byte for byte as
// it was, and the file stays whole records.
#include <cstring>
#include <memory>
#include <set>
#include <sstream>

#include "tests/support/child_process.h"
#include "tests/tool/tool_fixture.h"

namespace {

using namespace tool_test;

// Names with bytes after their zero byte, which no command may tidy away.
std::string rec(int n) {
    const std::string name = "R" + std::to_string(n);
    std::string entry = name + '\0' + "junk" + std::to_string(n);
    return record(entry, block(name, static_cast<uint8_t>(n)));
}
std::string src(int n) {
    const std::string name = "S" + std::to_string(n);
    return record(typed(name), block(name, static_cast<uint8_t>(50 + n)));
}
std::string recs(std::initializer_list<int> ns, std::string (*make)(int) = rec) {
    std::string file;
    for (const int n : ns) file += make(n);
    return file;
}
std::string renamed(int n, const std::string& entry) { return entry + rec(n).substr(12); }

TEST(Records, ChangeOnlyWhatTheyName) {
    const std::string five = recs({1, 2, 3, 4, 5});
    std::string full;
    for (int i = 0; i < 159; ++i) full += rec(i % 9);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string lib;       // L.tmb before; S.tmb always holds S1, S2, S3
        std::string expected;  // L.tmb after
        int exit_code;
        std::string said;  // all of standard error when it succeeds
        std::string err;   // a part of standard error when it fails
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"rename", {"rename", "L.tmb", "2", "piano"}, five,
         rec(1) + renamed(2, typed("PIANO")) + recs({3, 4, 5}), 0, "L.tmb: record 2 \"R2\" renamed \"PIANO\"\n", ""},
        {"rename to 12 characters", {"rename", "L.tmb", "5", "Twelve chars"}, five,
         recs({1, 2, 3, 4}) + renamed(5, "TWELVE CHARS"), 0, "L.tmb: record 5 \"R5\" renamed \"TWELVE CHARS\"\n", ""},
        {"rename to nothing typed", {"rename", "L.tmb", "1", ""}, five, renamed(1, typed("")) + recs({2, 3, 4, 5}), 0,
         "L.tmb: record 1 \"R1\" renamed \"\"\n", ""},
        {"rename, 13 characters", {"rename", "L.tmb", "1", "THIRTEEN CHAR"}, five, five, 2, "",
         "has 13 characters; the editor takes at most 12"},
        {"rename, a tab", {"rename", "L.tmb", "1", "A\tB"}, five, five, 2, "", "a character the editor cannot type"},
        {"rename past the end", {"rename", "L.tmb", "6", "X"}, five, five, 1, "",
         "qdl55tool: L.tmb: no record 6; the library has 5 records\n"},
        {"rename in an empty library", {"rename", "L.tmb", "1", "X"}, "", "", 1, "",
         "qdl55tool: L.tmb: no record 1; the library has no records\n"},
        {"delete", {"delete", "L.tmb", "4", "2"}, five, recs({1, 3, 5}), 0, "L.tmb: 2 records deleted, 3 left\n", ""},
        {"delete the last", {"delete", "L.tmb", "5"}, five, recs({1, 2, 3, 4}), 0, "L.tmb: 1 record deleted, 4 left\n",
         ""},
        {"delete all", {"delete", "L.tmb", "1", "2", "3", "4", "5"}, five, "", 0,
         "L.tmb: 5 records deleted, 0 left\n", ""},
        {"delete one twice", {"delete", "L.tmb", "2", "2"}, five, five, 2, "", "record 2 is named twice"},
        {"delete record 0", {"delete", "L.tmb", "1", "0"}, five, five, 2, "", "whole number from 1, not \"0\""},
        {"move down", {"move", "L.tmb", "1", "5"}, five, recs({2, 3, 4, 5, 1}), 0, "L.tmb: record 1 moved to 5\n", ""},
        {"move up", {"move", "L.tmb", "5", "2"}, five, recs({1, 5, 2, 3, 4}), 0, "L.tmb: record 5 moved to 2\n", ""},
        {"move next door", {"move", "L.tmb", "3", "4"}, five, recs({1, 2, 4, 3, 5}), 0, "L.tmb: record 3 moved to 4\n",
         ""},
        {"move to its place", {"move", "L.tmb", "3", "3"}, five, five, 0, "L.tmb: record 3 moved to 3\n", ""},
        {"move past the end", {"move", "L.tmb", "1", "6"}, five, five, 1, "",
         "L.tmb: no record 6; the library has 5 records"},
        {"copy", {"copy", "S.tmb", "3", "1", "L.tmb"}, recs({1, 2}), recs({1, 2}) + recs({3, 1}, src), 0,
         "L.tmb: 2 records copied from S.tmb\n", ""},
        {"copy all", {"copy", "S.tmb", "L.tmb"}, rec(1), rec(1) + recs({1, 2, 3}, src), 0,
         "L.tmb: 3 records copied from S.tmb\n", ""},
        {"copy into itself", {"copy", "L.tmb", "2", "2", "L.tmb"}, recs({1, 2}), recs({1, 2, 2, 2}), 0,
         "L.tmb: 2 records copied from L.tmb\n", ""},
        {"copy to the limit", {"copy", "S.tmb", "1", "L.tmb"}, full, full + src(1), 0,
         "L.tmb: 1 record copied from S.tmb\n", ""},
        {"copy past the limit", {"copy", "S.tmb", "1", "2", "L.tmb"}, full, full, 1, "",
         "L.tmb: 159 records and 2 more would pass the limit of 160; nothing was added"},
        {"copy a record that is not there", {"copy", "S.tmb", "4", "L.tmb"}, five, five, 1, "",
         "S.tmb: no record 4; the library has 3 records"},
        {"no library", {"move", "L.tmb", "1", "2"}, std::string(100, 'x'), std::string(100, 'x'), 1, "",
         "L.tmb: not a timbre library (100 bytes, not a whole number of 62-byte records)"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::WorkFolder folder;
        folder.write("L.tmb", c.lib);
        folder.write("S.tmb", recs({1, 2, 3}, src));
        const test::RunResult r = run_tool(folder, c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_EQ(r.out, "");
        if (c.err.empty()) EXPECT_EQ(r.err, c.said);
        else EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_TRUE(folder.read("L.tmb") == c.expected);
        EXPECT_TRUE(folder.read("S.tmb") == recs({1, 2, 3}, src));
        EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"L.tmb", "S.tmb"}));
    }
}

TEST(Records, AMissingLibraryIsNamedAndNotMade) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"rename", "GONE.tmb", "1", "X"},
                                               {"delete", "GONE.tmb", "1"},
                                               {"move", "GONE.tmb", "1", "2"},
                                               {"copy", "GONE.tmb", "1", "L.tmb"}}) {
        SCOPED_TRACE(args[0]);
        test::WorkFolder folder;
        const test::RunResult r = run_tool(folder, args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "qdl55tool: GONE.tmb: cannot open: No such file or directory\n");
        EXPECT_EQ(folder_names(folder), std::vector<std::string>{});
    }
}

TEST(Records, CopyMakesAMissingLibrary) {
    test::WorkFolder folder;
    folder.write("S.tmb", recs({1, 2, 3}, src));
    const test::RunResult r = run_tool(folder, {"copy", "S.tmb", "2", "NEW.tmb"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(folder.read("NEW.tmb") == src(2));
}

// Copies into one library at the same time: each reads it under the lock, so
// none writes over what another added.
TEST(Records, CopiesSideBySideLoseNoRecord) {
    test::WorkFolder folder;
    folder.write("L.tmb", recs({1, 2}));
    constexpr int copies = 12;
    std::string sources;
    for (int i = 0; i < copies; ++i) sources += src(i);
    folder.write("S.tmb", sources);
    std::vector<std::unique_ptr<test::Child>> tools;
    for (int i = 0; i < copies; ++i)
        tools.push_back(std::make_unique<test::Child>(
            std::vector<std::string>{QDL55_TOOL_BINARY, "copy", "S.tmb", std::to_string(i + 1), "L.tmb"},
            std::map<std::string, std::string>{}, folder.path(), folder / ("copy" + std::to_string(i))));
    for (auto& t : tools) EXPECT_TRUE(t->exited_with(0)) << t->how();

    const std::string lib = folder.read("L.tmb");
    ASSERT_EQ(lib.size(), (2u + copies) * 62);
    EXPECT_TRUE(lib.substr(0, 2 * 62) == recs({1, 2}));
    std::multiset<std::string> added, want;
    for (int i = 0; i < copies; ++i) {
        added.insert(lib.substr((2 + static_cast<std::size_t>(i)) * 62, 62));
        want.insert(src(i));
    }
    EXPECT_TRUE(added == want);
}

}  // namespace

namespace {

// Every command the tool lists answers --help with its usage and has an entry
// in the manual page.
TEST(Commands, EachHasItsHelpAndAManualEntry) {
    test::WorkFolder folder;
    const test::RunResult listed = tool_test::run_tool(folder, {"--help"});
    ASSERT_EQ(listed.exit_code, 0);
    std::vector<std::string> names;
    std::stringstream lines(listed.out.substr(listed.out.find("Commands:\n") + 10));
    for (std::string line; std::getline(lines, line) && line.rfind("  ", 0) == 0;)
        if (line[2] != ' ') names.push_back(line.substr(2, line.find(' ', 2) - 2));  // not a summary alone
    ASSERT_GE(names.size(), 15U) << listed.out;

    // The page's entries: the first word after each .TP, its font changes left out.
    const std::string page = test::file_bytes(std::filesystem::path(QDL55_SOURCE_DIR) / "man/qdl55tool.1");
    std::set<std::string> entries;
    for (std::size_t at = page.find(".TP\n"); at != std::string::npos; at = page.find(".TP\n", at + 1)) {
        std::string line = page.substr(at + 4, page.find('\n', at + 4) - at - 4);
        for (const char* markup : {".BI ", ".B ", "\\fB", "\"", "\\fR", "\\fI"})
            for (std::size_t m; (m = line.find(markup)) != std::string::npos;) line.erase(m, std::strlen(markup));
        entries.insert(line.substr(0, line.find(' ')));
    }
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(entries.count(name));
        const test::RunResult r = tool_test::run_tool(folder, {name, "--help"});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out.rfind("Usage: qdl55tool " + name + " ", 0), 0U) << r.out;
    }
}

}  // namespace
