// The files qdl55tool rewrites by a temporary file and a rename: through a
// symbolic link it replaces the file the link names and leaves the link; a
// file the user may not write it refuses, as the editor does, before it
// writes anything.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "tests/tool/tool_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace tool_test;

std::string library_of(int records, uint8_t seed) {
    std::string file;
    for (int i = 0; i < records; ++i) {
        const std::string name = "OLD" + std::to_string(i);
        file += record(typed(name), block(name, static_cast<uint8_t>(seed + i)));
    }
    return file;
}

std::string two_timbres() {
    Bytes syx;
    for (const char* name : {"NEWA", "NEWB"}) {
        const Bytes m = data_set(2, block(name, 3));
        syx.insert(syx.end(), m.begin(), m.end());
    }
    return as_string(syx);
}

std::string imported() { return record(typed("NEWA"), block("NEWA", 3)) + record(typed("NEWB"), block("NEWB", 3)); }

// Every tone named, in the editor's layout.
std::string tsv() {
    std::string text;
    for (int n = 1; n <= 128; ++n) text += std::to_string(n) + "\tNAME " + std::to_string(n) + "\tTYPE\n";
    return text;
}

std::string tone_file_of_tsv(const std::string& header) {
    std::string names, types;
    for (int n = 1; n <= 128; ++n) {
        std::string name = "NAME " + std::to_string(n), type = "TYPE";
        name.resize(12, '\0');
        type.resize(12, '\0');
        names += name;
        types += type;
    }
    return header + names + types;
}

// No file but the ones named is in the folder: no temporary file stayed.
::testing::AssertionResult only(const fs::path& folder, std::set<std::string> names) {
    std::set<std::string> found;
    for (const auto& e : fs::directory_iterator(folder)) found.insert(e.path().filename().string());
    if (found == names) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << folder << " holds";
    for (const auto& n : found) failure << " " << n;
    return failure;
}

TEST(ReplacedFiles, GoBehindTheirLinks) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;  // link, what it points at
        std::string real;                                        // the file behind them, in real/
        std::string before;                                      // its content; none when empty
        std::vector<std::string> args;
        std::string after;
    };
    const Case cases[] = {
        {"import into a linked library",
         {{"LIB.tmb", "real/REAL.tmb"}},
         "REAL.tmb",
         library_of(3, 1),
         {"import", "add.syx", "LIB.tmb"},
         library_of(3, 1) + imported()},
        {"import through a chain of links",
         {{"LIB.tmb", "MID.tmb"}, {"MID.tmb", "real/REAL.tmb"}},
         "REAL.tmb",
         library_of(2, 5),
         {"import", "add.syx", "LIB.tmb"},
         library_of(2, 5) + imported()},
        {"import through a link to a library not made yet",
         {{"LIB.tmb", "real/NEW.tmb"}},
         "NEW.tmb",
         "",
         {"import", "add.syx", "LIB.tmb"},
         imported()},
        {"tones import into a linked tone file",
         {{"tone0.dat", "real/tone0.dat"}},
         "tone0.dat",
         "HEADER!" + std::string(3072, 'x'),
         {"tones", "import", "t.tsv", "tone0.dat"},
         tone_file_of_tsv("HEADER!")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::WorkFolder folder;
        fs::create_directory(folder / "real");
        if (!c.before.empty()) folder.write("real/" + c.real, c.before);
        for (const auto& [link, target] : c.links) fs::create_symlink(target, folder / link);
        folder.write("add.syx", two_timbres());
        folder.write("t.tsv", tsv());

        const test::RunResult r = run_tool(folder, c.args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(folder.read("real/" + c.real) == c.after);
        for (const auto& [link, target] : c.links) {
            if (fs::is_symlink(folder / link)) {
                EXPECT_EQ(fs::read_symlink(folder / link), target) << link;
            } else {
                ADD_FAILURE() << link << " is no longer a link";
            }
        }
        EXPECT_TRUE(only(folder / "real", {c.real}));
    }
}

// Run as a user whom the permission bits bind: as root, through setpriv as nobody.
std::vector<std::string> as_user(std::vector<std::string> args) {
    if (geteuid() == 0)
        args.insert(args.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    return args;
}

TEST(ReplacedFiles, ThatTheUserMayNotWriteAreRefused) {
    if (geteuid() == 0 && !fs::exists("/usr/bin/setpriv"))
        GTEST_SKIP() << "root, and no setpriv to run as another user";
    struct Case {
        const char* what;
        std::string file, before;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"import into a read-only library", "LIB.tmb", library_of(3, 1), {"import", "add.syx", "LIB.tmb"}},
        {"tones import into a read-only tone file",
         "tone0.dat",
         "HEADER!" + std::string(3072, 'x'),
         {"tones", "import", "t.tsv", "tone0.dat"}},
        {"export over a read-only .syx file", "out.syx", "old", {"export", "IN.tmb", "-o", "out.syx", "--force"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::WorkFolder folder;
        folder.write(c.file, c.before);
        folder.write("add.syx", two_timbres());
        folder.write("t.tsv", tsv());
        folder.write("IN.tmb", library_of(2, 9));
        // The folder is the user's to write in; only the file is read-only.
        fs::permissions(folder.path(), fs::perms::all);
        fs::permissions(folder / c.file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

        std::vector<std::string> args = c.args;
        args.insert(args.begin(), QDL55_TOOL_BINARY);
        const test::RunResult r = test::run_command(as_user(args), {}, folder.path());
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, std::string("qdl55tool: ") + c.file + ": cannot " +
                             (c.args[0] == "export" ? "write" : "open for writing") + ": Permission denied\n");
        EXPECT_TRUE(folder.read(c.file) == c.before);
        EXPECT_EQ(fs::status(folder / c.file).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
}

}  // namespace
