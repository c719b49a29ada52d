// "-": standard input for the files a command reads, standard output for -o.
#include <unistd.h>

#include "tests/tool/tool_fixture.h"

namespace {

using namespace tool_test;

std::string tone_file() {
    std::string bytes(7, '\0');
    for (int n = 1; n <= 128; ++n) {
        std::string name = "TONE " + std::to_string(n);
        name.resize(12, '\0');
        bytes += name;
    }
    for (int n = 1; n <= 128; ++n) bytes += std::string("TYPE\0\0\0\0\0\0\0\0", 12);
    return bytes;
}

std::string tone_text() {
    std::string text;
    for (int n = 1; n <= 128; ++n) text += std::to_string(n) + "\tTONE " + std::to_string(n) + "\tTYPE\n";
    return text;
}

// Each command once with "-" on a pipe; what it prints and what it writes.
TEST(StandardStreams, DashIsStandardInputAndStandardOutput) {
    const Block piano = block("PIANO", 1), organ = block("ORGAN", 2);
    const std::string library = record("PIANO", piano) + record("ORGAN", organ);
    const std::string syx = as_string(data_set(3, organ));
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string input;
        std::string out;
        std::string written = {};  // the file the command writes, when it writes one
        std::string bytes = {};
        std::string said = {};  // on standard error
        int exit_code = 0;
    };
    const std::vector<Case> cases = {
        {"list",
         {"list", "-"},
         library,
         "  1  PIANO         PIANO         1-8     21\n  2  ORGAN         ORGAN         2-15    22\n"},
        {"verify", {"verify", "-"}, library, "(standard input): 2 records, nothing found\n"},
        {"show", {"show", "-", "2"}, library, "Record 2 of (standard input), entry name \"ORGAN\"\n"},
        {"diff",
         {"diff", "-", "L.tmb"},
         library + record("BASS", block("BASS", 3)),
         "only in (standard input): 3 \"BASS\"\n",
         "",
         "",
         "",
         1},
        {"export from standard input",
         {"export", "-", "2", "--part", "3", "-o", "x.syx"},
         library,
         "",
         "x.syx",
         syx,
         "x.syx: 1 timbre of (standard input) written for part 3\n"},
        {"export to standard output", {"export", "L.tmb", "2", "--part", "3", "-o", "-"}, "", syx},
        {"import",
         {"import", "-", "NEW.tmb"},
         syx,
         "",
         "NEW.tmb",
         record(typed("ORGAN"), organ),
         "NEW.tmb: 1 timbre added from (standard input)\n"},
        {"tones export", {"tones", "export", "-", "-o", "-"}, tone_file(), tone_text()},
        {"tones import",
         {"tones", "import", "-", "tone2.dat"},
         tone_text(),
         "",
         "tone2.dat",
         tone_file(),
         "tone2.dat: the 128 tones of (standard input) written\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::WorkFolder folder;
        folder.write("L.tmb", library);
        const test::RunResult r = run_tool_piped(folder, c.args, c.input);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_EQ(r.err, c.said);
        // Of show, the heading that names the file.
        EXPECT_EQ(c.what == std::string("show") ? r.out.substr(0, c.out.size()) : r.out, c.out);
        if (!c.written.empty()) {
            EXPECT_EQ(folder.read(c.written), c.bytes);
        }
        EXPECT_FALSE(folder.exists("-"));
    }
}

// What send puts into a part, read gives back on standard output.
TEST(StandardStreams, SendFromStandardInputAndReadToStandardOutput) {
    test::WorkFolder folder;
    const std::map<std::string, std::string> env = {{"QDL55_MODULE_STATE", (folder / "module").string()}};
    const Bytes sent = data_set(4, block("BELLS", 5));
    test::RunResult r = run_tool_piped(folder, {"send", "-", "4", "--verify"}, as_string(sent), env);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = run_tool(folder, {"read", "4", "-o", "-"}, env);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, as_string(sent));
    EXPECT_FALSE(folder.exists("-"));
}

// The file that is read again and replaced cannot come from a pipe; two inputs
// cannot both.
TEST(StandardStreams, WhatIsChangedInPlaceIsNoDash) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"import", "in.syx", "-"},
         "qdl55tool import: the library is changed in place: it cannot be \"-\"\n"
         "Usage: qdl55tool import FILE.syx|FILE.json LIB [--raw]\n"},
        {{"backup", "-"},
         "qdl55tool backup: the library is changed in place: it cannot be \"-\"\nUsage: qdl55tool backup LIB\n"},
        {{"tones", "import", "t.tsv", "-"},
         "qdl55tool tones: the tone file is changed in place: it cannot be \"-\"\n"
         "Usage: qdl55tool tones import FILE.tsv toneN.dat\n"},
        {{"diff", "-", "-"},
         "qdl55tool diff: only one of the libraries can be standard input\nUsage: qdl55tool diff A B\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        test::WorkFolder folder;
        folder.write("in.syx", as_string(data_set(1, block("ONE", 1))));
        folder.write("t.tsv", tone_text());
        const test::RunResult r = run_tool_piped(folder, c.args, "");
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"in.syx", "t.tsv"}));
    }
}

// A full disk behind standard output is a failure, whether the text was
// printed or the bytes of -o - written.
TEST(StandardStreams, OutputThatCannotBeWrittenFails) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    test::WorkFolder folder;
    folder.write("L.tmb", record("PIANO", block("PIANO", 1)));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"list", "L.tmb"}, std::vector<std::string>{"export", "L.tmb", "-o", "-"},
          std::vector<std::string>{"--help"}}) {
        SCOPED_TRACE(args[0]);
        std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full", QDL55_TOOL_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        const test::RunResult r = test::run_command(argv, {}, folder.path());
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "qdl55tool: (standard output): cannot write: No space left on device\n");
    }
}

}  // namespace
