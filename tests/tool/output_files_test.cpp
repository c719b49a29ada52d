// The file of -o: a new one is made, an existing one is replaced only with
// --force (the refusal says what the file holds), a directory is named as
// one, and a file that appears while the output is being written is not
// replaced either.
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>

#include "tests/support/child_process.h"
#include "tests/support/write_fault.h"
#include "tests/tool/tool_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace tool_test;

const std::string two_records = record(typed("ONE"), block("ONE", 1)) + record(typed("TWO"), block("TWO", 2));

std::string tone_file() {
    std::string bytes(7, '\0');
    for (int n = 0; n < 2 * 128; ++n) bytes += std::string("T\0\0\0\0\0\0\0\0\0\0\0", 12);
    return bytes;
}

std::string tsv() {
    std::string text;
    for (int n = 1; n <= 128; ++n) text += std::to_string(n) + "\tT\t\n";
    return text;
}

// Every command that takes -o, each writing OUT.
struct Writer {
    const char* what;
    std::vector<std::string> args;
};
const std::vector<Writer> writers = {
    {"export", {"export", "L.tmb", "-o", "OUT"}},
    {"export --format json", {"export", "L.tmb", "--format", "json", "-o", "OUT"}},
    {"sheet", {"sheet", "L.tmb", "1", "-o", "OUT"}},
    {"read", {"read", "2", "-o", "OUT"}},
    {"vary", {"vary", "L.tmb", "1", "--count", "3", "-o", "OUT"}},
    {"blend", {"blend", "L.tmb", "1", "2", "--steps", "2", "-o", "OUT"}},
    {"tones export", {"tones", "export", "tone0.dat", "-o", "OUT"}},
};

std::vector<std::string> with(std::vector<std::string> args, std::initializer_list<const char*> more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

void prepare(const test::WorkFolder& folder) {
    folder.write("L.tmb", two_records);
    folder.write("tone0.dat", tone_file());
}

// The MIDI log is made when the module is reached: a refusal comes before.
const std::map<std::string, std::string> logged = {{"QDL55_MIDI_LOG", "midi.log"}};

TEST(OutputFiles, AnExistingFileIsReplacedOnlyWithForce) {
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.what);
        test::WorkFolder folder;
        prepare(folder);
        folder.write("OUT", "mine\n");

        test::RunResult r = run_tool(folder, w.args, logged);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "qdl55tool: OUT exists (a text file of 1 line); --force replaces it\n");
        EXPECT_EQ(folder.read("OUT"), "mine\n");
        EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"L.tmb", "OUT", "tone0.dat"}));

        r = run_tool(folder, with(w.args, {"--force"}));
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(folder.read("OUT"), "mine\n");
        EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"L.tmb", "OUT", "tone0.dat"}));

        // Without the file, nothing is in the way.
        const std::string forced = folder.read("OUT");
        fs::remove(folder / "OUT");
        r = run_tool(folder, w.args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(folder.read("OUT"), forced);
    }
}

TEST(OutputFiles, ADirectoryIsNamedAsOne) {
    for (const Writer& w : writers) {
        for (const bool force : {false, true}) {
            SCOPED_TRACE(std::string(w.what) + (force ? " --force" : ""));
            test::WorkFolder folder;
            prepare(folder);
            fs::create_directory(folder / "OUT");
            const test::RunResult r = run_tool(folder, force ? with(w.args, {"--force"}) : w.args);
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_EQ(r.err, "qdl55tool: OUT: a directory; -o names the file to write\n");
            EXPECT_TRUE(fs::is_directory(folder / "OUT"));
            EXPECT_TRUE(fs::is_empty(folder / "OUT"));
        }
    }
}

// What the refusal says the file in the way holds.
TEST(OutputFiles, TheRefusalSaysWhatTheFileHolds) {
    const std::string png_start = "\x89PNG\r\n\x1A\n";
    struct Case {
        std::string bytes;
        std::string holds;
    };
    const std::vector<Case> cases = {
        {two_records + record("X", block("X", 3)), "a library of 3 timbres"},
        {record("X", block("X", 3)), "a library of 1 timbre"},
        {as_string(joined({data_set(1, block("A", 1)), data_set(2, block("B", 2))})), "a .syx file of 2 messages"},
        {"\xFE" + as_string(data_set(1, block("A", 1))), "a .syx file of 1 message"},  // active sensing first
        {tone_file(), "a tone file"},
        {png_start + std::string(20, '\0'), "a PNG picture"},
        {tsv(), "a text file of 128 lines"},
        {"[\n  {\"index\": 1}\n]", "a text file of 3 lines"},
        {"", "an empty file"},
        {std::string("\x01\x02\0", 3) + "rest", "a file of 7 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.holds);
        test::WorkFolder folder;
        prepare(folder);
        folder.write("OUT", c.bytes);
        const test::RunResult r = run_tool(folder, {"export", "L.tmb", "-o", "OUT"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "qdl55tool: OUT exists (" + c.holds + "); --force replaces it\n");
        EXPECT_TRUE(folder.read("OUT") == c.bytes);
    }
}

// Through a symbolic link the file it names is what is in the way.
TEST(OutputFiles, ALinkToAFileIsAFileInTheWay) {
    test::WorkFolder folder;
    prepare(folder);
    folder.write("MINE.tmb", two_records);
    fs::create_symlink("MINE.tmb", folder / "link.tmb");
    const test::RunResult r = run_tool(folder, {"vary", "L.tmb", "1", "--count", "2", "-o", "link.tmb"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "qdl55tool: link.tmb exists (a library of 2 timbres); --force replaces it\n");
    EXPECT_TRUE(folder.read("MINE.tmb") == two_records);
    EXPECT_TRUE(fs::is_symlink(folder / "link.tmb"));
}

// The export stops right after writing its temporary file; another program
// puts a file where the output goes; the export, resumed, leaves it be.
TEST(OutputFiles, AFileThatAppearsMeanwhileIsNotReplaced) {
    test::WorkFolder folder;
    prepare(folder);
    test::Child tool({QDL55_TOOL_BINARY, "export", "L.tmb", "-o", "OUT.syx"},
                     test::write_fault(".OUT.syx.", 1, test::WriteFault::signal, SIGSTOP), folder.path(),
                     folder / "run");
    ASSERT_TRUE(tool.stopped()) << tool.how();
    folder.write("OUT.syx", "theirs\n");
    tool.resume();
    EXPECT_TRUE(tool.exited_with(1)) << tool.how();
    EXPECT_EQ(tool.err(), "qdl55tool: OUT.syx exists (a text file of 1 line); --force replaces it\n");
    EXPECT_EQ(folder.read("OUT.syx"), "theirs\n");
    EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"L.tmb", "OUT.syx", "run.err", "run.out", "tone0.dat"}));
}

}  // namespace
