// "-": standard input for the files a command reads, standard output for -o.
#include <unistd.h>

#include <cstdlib>

#include "tests/support/deadline.h"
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

// Standard output that takes no write, a full disk behind it or none at
// all, is a failure, whether the text was printed or the bytes of -o -
// written: the output is not lost silently.
TEST(StandardStreams, OutputThatCannotBeWrittenFails) {
    struct Case {
        const char* redirect;
        const char* err;
    };
    const Case cases[] = {{">/dev/full", "qdl55tool: (standard output): cannot write: No space left on device\n"},
                          {">&-", "qdl55tool: (standard output): cannot write: Bad file descriptor\n"}};
    test::WorkFolder folder;
    folder.write("L.tmb", record("PIANO", block("PIANO", 1)));
    for (const Case& c : cases) {
        if (std::string(c.redirect) == ">/dev/full" && access("/dev/full", W_OK) != 0) continue;
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"list", "L.tmb"}, std::vector<std::string>{"export", "L.tmb", "-o", "-"},
              std::vector<std::string>{"--help"}}) {
            SCOPED_TRACE(std::string(c.redirect) + " " + args[0]);
            std::vector<std::string> argv = {"/bin/sh", "-c", std::string("exec \"$0\" \"$@\" ") + c.redirect,
                                             QDL55_TOOL_BINARY};
            argv.insert(argv.end(), args.begin(), args.end());
            const test::RunResult r = test::run_command(argv, {}, folder.path());
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_EQ(r.err, c.err);
        }
    }
}

// The sanitizers' shadow memory fits no address-space limit; their own
// options name a limit to the resident memory instead.
#if defined(__SANITIZE_ADDRESS__)
const std::string sanitizer_options = "ASAN_OPTIONS";
#elif defined(__SANITIZE_THREAD__)
const std::string sanitizer_options = "TSAN_OPTIONS";
#else
const std::string sanitizer_options;  // none
#endif

enum class Input { closed, empty, endless };

// The tool with its standard input closed, an empty pipe, or endless zeros,
// its memory held to 256 MB: the address space, or under a sanitizer the
// resident memory, which the sanitizer's own thread watches.
test::RunResult run_tool_with_input(const test::WorkFolder& folder, std::vector<std::string> args, Input input) {
    const char* redirect = input == Input::closed  ? "exec \"$0\" \"$@\" <&-"
                           : input == Input::empty ? "printf '' | exec \"$0\" \"$@\""
                                                   : "exec \"$0\" \"$@\" </dev/zero";
    std::map<std::string, std::string> env;
    std::string line = redirect;
    if (!sanitizer_options.empty()) {
        const char* options = std::getenv(sanitizer_options.c_str());
        env[sanitizer_options] = std::string(options ? options : "") + ":hard_rss_limit_mb=256";
    } else {
        line = "ulimit -v 262144 && " + line;
    }
    args.insert(args.begin(), {"/bin/sh", "-c", line, QDL55_TOOL_BINARY});
    return test::run_command(args, env, folder.path());
}

// Every command that reads "-": a closed standard input reads as an empty one
// (it is no longer the signal descriptor the tool made at its start), and an
// endless one is refused at the 16 MB that a library or tone file can be, or
// at its first byte where that tells it is no .syx file, having written nothing.
TEST(StandardStreams, ClosedEmptyAndEndlessStandardInput) {
    const std::string library = record("PIANO", block("PIANO", 1));
    const std::string too_large =
        "qdl55tool: (standard input): more than 16777216 bytes: too large (qdl55tool reads at most 16 MB of a "
        "library or tone file)\n";
    const std::string no_record = "qdl55tool: (standard input): no record 1; the library has no records\n";
    struct Case {
        std::vector<std::string> args;
        int empty_exit;  // empty and closed alike
        std::string empty_out, empty_err;
        std::string endless_err;  // with exit code 1
    };
    const std::vector<Case> cases = {
        {{"list", "-"}, 0, "", "", too_large},
        {{"show", "-", "1"}, 1, "", no_record, too_large},
        {{"verify", "-"}, 0, "(standard input): 0 records, nothing found\n", "", too_large},
        {{"diff", "-", "L.tmb"}, 1, "only in L.tmb: 1 \"PIANO\"\n", "", too_large},
        {{"export", "-", "-o", "x.syx"}, 0, "", "x.syx: 0 timbres of (standard input) written for part 1\n", too_large},
        {{"import", "-", "N.tmb"},
         0,
         "",
         "N.tmb: 0 timbres added from (standard input)\n",
         "qdl55tool: (standard input): not a .syx file (it begins with 0x00, not with F0) nor a JSON export (not with "
         "[ or {)\n"},
        {{"sheet", "-", "-o", "x.png"}, 1, "", "qdl55tool: (standard input): the library has no records\n", too_large},
        {{"copy", "-", "N.tmb"}, 0, "", "N.tmb: 0 records copied from (standard input)\n", too_large},
        {{"dupes", "-"}, 0, "", "", too_large},
        {{"vary", "-", "1", "--count", "2", "-o", "v.tmb"}, 1, "", no_record, too_large},
        {{"blend", "-", "1", "2", "--steps", "2", "-o", "b.tmb"}, 1, "", no_record, too_large},
        {{"send", "-", "1"},
         1,
         "",
         "qdl55tool: (standard input): holds 0 timbres; send takes one\n",
         "qdl55tool: (standard input): not a .syx file (it begins with 0x00, not with F0)\n"},
        {{"tones", "export", "-", "-o", "x.tsv"},
         1,
         "",
         "qdl55tool: (standard input): not a tone file (0 bytes, a tone file has 3079)\n",
         too_large},
        {{"tones", "import", "-", "t.dat"}, 1, "", "qdl55tool: (standard input): tone 1 is missing\n", too_large},
    };
    for (const Case& c : cases) {
        std::string what;
        for (const std::string& a : c.args) what += a + " ";
        for (const Input input : {Input::closed, Input::empty, Input::endless}) {
            SCOPED_TRACE(what + (input == Input::closed ? "<&-" : input == Input::empty ? "<empty" : "</dev/zero"));
            const test::Deadline deadline;  // a tool that reads for ever fails the test
            test::WorkFolder folder;
            folder.write("L.tmb", library);
            const test::RunResult r = run_tool_with_input(folder, c.args, input);
            if (input == Input::endless) {
                EXPECT_EQ(r.exit_code, 1);
                EXPECT_EQ(r.out, "");
                EXPECT_EQ(r.err, c.endless_err);
                EXPECT_EQ(folder_names(folder), std::vector<std::string>{"L.tmb"});  // nothing written
            } else {
                EXPECT_EQ(r.exit_code, c.empty_exit);
                EXPECT_EQ(r.out, c.empty_out);
                EXPECT_EQ(r.err, c.empty_err);
            }
        }
    }
}

}  // namespace
