// What every command does alike: a record number the library does not have
// fails the command (1), one that is no number is a wrong command line (2);
// a command that writes, changes or sends says what it did in one line on
// standard error, which -q leaves out.
#include <filesystem>

#include "tests/tool/tool_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace tool_test;

// The expected messages below count on there being exactly these two, as in "the library has 2
// records" or "1 record deleted, 1 left", and on the first being named ONE. A record added here
// changes those texts.
const std::string two_records = record(typed("ONE"), block("ONE", 1)) + record(typed("TWO"), block("TWO", 2));

// The commands that take record numbers, N standing for the one tried, in
// the library LIB.
const std::vector<std::vector<std::string>> numbered = {
    {"show", "LIB", "N"},
    {"export", "LIB", "1", "N", "-o", "x.syx"},
    {"sheet", "LIB", "N", "-o", "x.png"},
    {"rename", "LIB", "N", "NEW"},
    {"delete", "LIB", "1", "N"},
    {"move", "LIB", "N", "1"},
    {"move", "LIB", "1", "N"},
    {"copy", "LIB", "N", "D.tmb"},
    {"vary", "LIB", "N", "--count", "2", "-o", "x.tmb"},
    {"blend", "LIB", "1", "N", "--steps", "2", "-o", "x.tmb"},
};

// Takes args by value, so the row of the table keeps its placeholders for the next case. Only a
// whole argument is replaced: "NEW" in the rename row stays, though it holds an N. With L.tmb and
// 3, {"move", "LIB", "N", "1"} becomes move L.tmb 3 1.
std::vector<std::string> filled(std::vector<std::string> args, const std::string& lib, const std::string& n) {
    for (std::string& a : args) {
        if (a == "LIB") a = lib;
        // Looks at the argument after LIB may have been filled in, so a library called just "N"
        // would be turned into the number.
        if (a == "N") a = n;
    }
    return args;
}

TEST(RecordNumbers, OutsideTheLibraryFailsAndNoNumberIsAWrongCommandLine) {
    struct Case {
        std::string lib, number;
        int exit_code;
        std::string err;  // its first line, after "qdl55tool: " or "qdl55tool COMMAND: "
    };
    // The long row of nines does not fit in 64 bits: it must still count as a record that is not
    // there, with its digits repeated as typed. For E.tmb the number tried is 1 because some rows
    // also hold a fixed 1, which is missing there too: whichever of the two is checked first, the
    // message is the same.
    const std::vector<Case> cases = {
        {"L.tmb", "3", 1, "L.tmb: no record 3; the library has 2 records"},
        {"L.tmb", "99", 1, "L.tmb: no record 99; the library has 2 records"},
        {"L.tmb", "99999999999999999999999", 1, "L.tmb: no record 99999999999999999999999; the library has 2 records"},
        {"E.tmb", "1", 1, "E.tmb: no record 1; the library has no records"},
        {"L.tmb", "0", 2, "a record number is a whole number from 1, not \"0\""},
        {"L.tmb", "x", 2, "a record number is a whole number from 1, not \"x\""},
        {"L.tmb", "2a", 2, "a record number is a whole number from 1, not \"2a\""},
        {"L.tmb", "", 2, "a record number is a whole number from 1, not \"\""},
        {"L.tmb", "+1", 2, "a record number is a whole number from 1, not \"+1\""},
        // Told as a wrong command line before the library is even looked for.
        {"GONE.tmb", "x", 2, "a record number is a whole number from 1, not \"x\""},
    };
    for (const std::vector<std::string>& command : numbered) {
        for (const Case& c : cases) {
            const std::vector<std::string> args = filled(command, c.lib, c.number);
            SCOPED_TRACE(testing::PrintToString(args));
            // A new folder for each run, so that a file one command leaves behind cannot show up
            // in the listing of the next.
            test::WorkFolder folder;
            folder.write("L.tmb", two_records);
            folder.write("E.tmb", "");
            const test::RunResult r = run_tool(folder, args);
            EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
            // A command that fails at its work is reported under the program's name alone, a wrong
            // command line under the command's name too, as in "qdl55tool show: ". args[0] is the
            // command because no row begins with an option.
            const std::string prefix = c.exit_code == 1 ? "qdl55tool: " : "qdl55tool " + args[0] + ": ";
            // The first line alone is compared, since a usage text can follow the message of a
            // wrong command line.
            EXPECT_EQ(r.err.substr(0, r.err.find('\n')), prefix + c.err);
            EXPECT_EQ(r.out, "");
            // Nothing changed, nothing made.
            EXPECT_TRUE(folder.read("L.tmb") == two_records);
            // The list must match exactly, so an x.syx, x.png, x.tmb or D.tmb made before the
            // number was refused fails here.
            EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"E.tmb", "L.tmb"}));
        }
    }
}

// A tone table for tones import with one line for each number from 1 to 128, the first being 1, T
// and U with tabs between. It has to give other tones than tone_file() holds, since the test below
// expects tone0.dat to change.
std::string tsv() {
    std::string text;
    for (int n = 1; n <= 128; ++n) text += std::to_string(n) + "\tT\tU\n";
    return text;
}

TEST(SaidWhatWasDone, OneLineForEachCommandThatWritesAndNoneWithQuiet) {
    struct Case {
        std::vector<std::string> args;
        std::string said;  // all of standard error
    };
    const std::vector<Case> cases = {
        {{"export", "L.tmb", "2", "-o", "x.syx"}, "x.syx: 1 timbre of L.tmb written for part 1\n"},
        {{"export", "L.tmb", "--part", "4", "-o", "x.syx"}, "x.syx: 2 timbres of L.tmb written for part 4\n"},
        {{"export", "L.tmb", "--format", "json", "-o", "x.json"}, "x.json: 2 records of L.tmb written as JSON\n"},
        {{"import", "in.syx", "L.tmb"}, "L.tmb: 1 timbre added from in.syx\n"},
        {{"import", "in.syx", "NEW.tmb"}, "NEW.tmb: 1 timbre added from in.syx\n"},
        {{"sheet", "L.tmb", "-o", "x.png"}, "x.png: 2 records of L.tmb drawn\n"},
        {{"rename", "L.tmb", "1", "first"}, "L.tmb: record 1 \"ONE\" renamed \"FIRST\"\n"},
        {{"delete", "L.tmb", "2"}, "L.tmb: 1 record deleted, 1 left\n"},
        {{"move", "L.tmb", "2", "1"}, "L.tmb: record 2 moved to 1\n"},
        {{"copy", "L.tmb", "2", "D.tmb"}, "D.tmb: 1 record copied from L.tmb\n"},
        {{"tones", "export", "tone0.dat", "-o", "x.tsv"}, "x.tsv: the 128 tones of tone0.dat written\n"},
        {{"tones", "import", "t.tsv", "tone0.dat"}, "tone0.dat: the 128 tones of t.tsv written\n"},
        {{"read", "2", "-o", "x.syx"}, "x.syx: the timbre of part 2 written\n"},
        {{"send", "in.syx", "3"}, "part 3: the timbre of in.syx sent\n"},
        {{"send", "in.syx", "3", "--verify"}, "part 3: the timbre of in.syx sent and read back the same\n"},
        {{"backup", "L.tmb"}, "L.tmb: 6 timbres added from parts 1 to 6\n"},
        {{"vary", "L.tmb", "1", "--count", "3", "-o", "x.tmb"}, "x.tmb: 3 variants of record 1 of L.tmb written\n"},
        {{"blend", "L.tmb", "1", "2", "--steps", "2", "-o", "x.tmb"},
         "x.tmb: 2 timbres between records 1 and 2 of L.tmb written\n"},
        // Their output is the answer itself.
        {{"list", "L.tmb"}, ""},
        {{"show", "L.tmb", "1"}, ""},
        {{"verify", "L.tmb"}, ""},
        {{"diff", "L.tmb", "L.tmb"}, ""},
        {{"dupes", "L.tmb"}, ""},
        {{"export", "L.tmb", "-o", "-"}, ""},
    };
    for (const Case& c : cases) {
        // The empty string stands for a run without the option: its first character is the
        // terminating zero, so *quiet is false.
        for (const char* quiet : {"", "-q", "--quiet"}) {
            std::vector<std::string> args = c.args;
            if (*quiet) args.insert(args.begin(), quiet);
            SCOPED_TRACE(testing::PrintToString(args));
            test::WorkFolder folder;
            // Every input is written for each run, whether its command uses it or not, because
            // several cases change L.tmb or tone0.dat. NEW.tmb and D.tmb are left out on purpose:
            // import and copy have to make them.
            folder.write("L.tmb", two_records);
            folder.write("in.syx", as_string(data_set(1, block("NEW", 3))));
            folder.write("tone0.dat", tone_file());
            folder.write("t.tsv", tsv());
            const test::RunResult r = run_tool(folder, args);
            // Success rests on the inputs as well: diff is given the same library twice, and dupes
            // one whose two sounds differ.
            EXPECT_EQ(r.exit_code, 0) << r.err;
            EXPECT_EQ(r.err, *quiet ? "" : c.said);
            // Quiet or not, the command did its work.
            if (c.said.empty() || c.said.rfind("part ", 0) == 0) continue;
            // The file is taken from the expected line, not from what was printed, so a quiet run
            // is checked too: "x.syx: 1 timbre of L.tmb written for part 1" gives x.syx.
            const std::string written = c.said.substr(0, c.said.find(':'));
            EXPECT_TRUE(folder.exists(written)) << written;
            // These two were there before the command ran, so that they exist proves nothing;
            // their bytes must have changed.
            if (written == "L.tmb" || written == "tone0.dat") {
                EXPECT_NE(folder.read(written), written == "L.tmb" ? two_records : tone_file());
            }
        }
    }
}

// An import that adds nothing to a library that is not there leaves none and
// says so; -q takes away that line, not the problems before it.
TEST(SaidWhatWasDone, AnImportThatMadeNoLibrarySaysSo) {
    test::WorkFolder folder;
    // One complete System Exclusive message, F0 to F7, whose manufacturer byte is 0x43, so the
    // import has something to skip and nothing to add.
    folder.write("bad.syx", as_string({0xF0, 0x43, 0xF7}));
    test::RunResult r = run_tool(folder, {"import", "bad.syx", "NEWX.tmb"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err,
              "qdl55tool: bad.syx: message at byte 0: manufacturer 0x43, not 0x41; skipped\n"
              "NEWX.tmb: 0 timbres added from bad.syx; no library was made\n");
    // Also what the second run needs: it uses the same folder and must again find no library.
    EXPECT_FALSE(folder.exists("NEWX.tmb"));
    r = run_tool(folder, {"-q", "import", "bad.syx", "NEWX.tmb"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "qdl55tool: bad.syx: message at byte 0: manufacturer 0x43, not 0x41; skipped\n");
    EXPECT_FALSE(folder.exists("NEWX.tmb"));
}

// -q belongs to the program, before the command; an error stays.
TEST(SaidWhatWasDone, QuietGoesBeforeTheCommandAndKeepsErrors) {
    test::WorkFolder folder;
    folder.write("L.tmb", two_records);
    test::RunResult r = run_tool(folder, {"-q", "show", "L.tmb", "9"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "qdl55tool: L.tmb: no record 9; the library has 2 records\n");
    // A delete that would work if -q were accepted here, so the unchanged L.tmb at the end shows
    // that the command line was refused before anything was removed.
    r = run_tool(folder, {"delete", "L.tmb", "1", "-q"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err,
              "qdl55tool delete: -q goes before the command: qdl55tool -q COMMAND ...\n"
              "Usage: qdl55tool delete LIB N ...\n");
    EXPECT_TRUE(folder.read("L.tmb") == two_records);
}

}  // namespace
