// Files of the wrong kind given where a library, a .syx file or a tone file
// belongs: told by what they hold, before anything is read further or written.
#include "tests/tool/tool_fixture.h"

namespace {

using namespace tool_test;

std::string shipped_tone_file() { return test::file_bytes(std::string(QDL55_BUILD_DIR) + "/tones/tone0.dat"); }

// Each file with every command that reads a library or adds to one: one line
// naming the file and why, nothing on standard output, no file changed or made.
TEST(FileKinds, WhatIsNoLibraryIsRefusedBeforeAnythingIsWritten) {
    std::string syx;  // 31 data sets, 1 860 bytes: a whole number of records too
    for (int i = 0; i < 31; ++i) syx += as_string(data_set(1 + i % 6, block("SYX", static_cast<uint8_t>(i))));
    ASSERT_EQ(syx.size() % 62, 0U);
    const std::string tone_file = shipped_tone_file();
    ASSERT_EQ(tone_file.size(), 3079U);
    struct Kind {
        const char* what;
        std::string bytes;
        std::string why;
    };
    const std::vector<Kind> kinds = {
        {"the shipped tone file", tone_file, "3079 bytes, the size of a tone file"},
        {"a .syx file", syx, "it begins with F0, as a .syx file does"},
        {"a record and trailing bytes", record("ONE", block("ONE", 1)) + std::string(38, '\0'),
         "100 bytes, not a whole number of 62-byte records"},
        {"less than a record", std::string(30, 'x'), "30 bytes, not a whole number of 62-byte records"},
    };
    const std::vector<std::vector<std::string>> commands = {
        {"list", "F"},
        {"list", "F", "--json"},
        {"verify", "F"},
        {"show", "F", "1"},
        {"export", "F", "-o", "out.syx"},
        {"diff", "F", "GOOD.tmb"},
        {"diff", "GOOD.tmb", "F"},
        {"import", "one.syx", "F"},
        {"backup", "F"},
    };
    const std::string good = record("GOOD", block("GOOD", 2));
    const std::string one = as_string(data_set(1, block("ONE", 3)));
    for (const Kind& k : kinds) {
        for (const auto& command : commands) {
            SCOPED_TRACE(std::string(k.what) + ", " + command[0] + " " + command[1]);
            test::WorkFolder folder;
            folder.write("F", k.bytes);
            folder.write("GOOD.tmb", good);
            folder.write("one.syx", one);
            const test::RunResult r = run_tool(folder, command);
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_EQ(r.err, "qdl55tool: F: not a timbre library (" + k.why + ")\n");
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(folder.read("F"), k.bytes);
            EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"F", "GOOD.tmb", "one.syx"}));
        }
    }
}

TEST(FileKinds, WhatIsNoSyxFileIsNeitherImportedNorSent) {
    const std::string tone_file = shipped_tone_file();
    char first[8];
    std::snprintf(first, sizeof first, "0x%02X", static_cast<uint8_t>(tone_file.at(0)));
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string bytes;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"a library imported",
         {"import", "F", "NEW.tmb"},
         record("PIANO", block("PIANO", 1)),
         "qdl55tool: F: not a .syx file (it begins with 0x50, not with F0) nor a JSON export (not with [ or {)\n"},
        {"a tone file imported",
         {"import", "F", "NEW.tmb"},
         tone_file,
         "qdl55tool: F: not a .syx file (it begins with " + std::string(first) +
             ", not with F0) nor a JSON export (not with [ or {)\n"},
        {"a library sent",
         {"send", "F", "1"},
         record("PIANO", block("PIANO", 1)),
         "qdl55tool: F: not a .syx file (it begins with 0x50, not with F0)\n"},
        {"a library after a real-time byte imported",
         {"import", "F", "NEW.tmb"},
         "\xFE" + record("PIANO", block("PIANO", 1)),
         "qdl55tool: F: not a .syx file (after 1 real-time byte it has 0x50, not F0) nor a JSON export (not with [ "
         "or {)\n"},
        {"a library after real-time bytes sent",
         {"send", "F", "1"},
         "\xF8\xFE" + record("PIANO", block("PIANO", 1)),
         "qdl55tool: F: not a .syx file (after 2 real-time bytes it has 0x50, not F0)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::WorkFolder folder;
        folder.write("F", c.bytes);
        const test::RunResult r = run_tool(folder, c.args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(folder_names(folder), std::vector<std::string>{"F"});
    }
}

// A library or any other file of the wrong size is not written over with tones.
TEST(FileKinds, TonesGoOnlyIntoToneFiles) {
    std::string tsv;
    for (int n = 1; n <= 128; ++n) tsv += std::to_string(n) + "\tNAME\tTYPE\n";
    const std::string library = record("PIANO", block("PIANO", 1)) + record("ORGAN", block("ORGAN", 2));
    struct Case {
        const char* what;
        std::string bytes;
        std::string why;
    };
    const std::vector<Case> cases = {
        {"a library", library, "124 bytes, a tone file has 3079"},
        {"an empty file", "", "0 bytes, a tone file has 3079"},
        {"a tone file and a byte more", shipped_tone_file() + "x", "3080 bytes, a tone file has 3079"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::WorkFolder folder;
        folder.write("t.tsv", tsv);
        folder.write("tone1.dat", c.bytes);
        const test::RunResult r = run_tool(folder, {"tones", "import", "t.tsv", "tone1.dat"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "qdl55tool: tone1.dat: not a tone file (" + c.why + ")\n");
        EXPECT_EQ(folder.read("tone1.dat"), c.bytes);
        EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"t.tsv", "tone1.dat"}));
    }
}

}  // namespace
