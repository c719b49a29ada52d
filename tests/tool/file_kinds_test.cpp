// Files of the wrong kind given where a library, a .syx file or a tone file
// belongs: told by what they hold, before anything is read further or written.
#include "tests/tool/tool_fixture.h"

namespace {

using namespace tool_test;

std::string shipped_tone_file() { return test::file_bytes(std::string(QDL55_BUILD_DIR) + "/tones/tone0.dat"); }

// The JSON export of a library, made by the tool.
std::string json_export(const std::string& library) {
    test::WorkFolder folder;
    folder.write("L.tmb", library);
    const test::RunResult r = run_tool(folder, {"export", "L.tmb", "--format", "json", "-o", "-"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
}

// The number after "key": in JSON text set to value.
std::string with_number(std::string json, const std::string& key, int value) {
    const std::string mark = "\"" + key + "\": ";
    const std::size_t at = json.find(mark);
    EXPECT_NE(at, std::string::npos) << key;
    if (at == std::string::npos) return json;
    const std::size_t from = at + mark.size();
    json.replace(from, json.find_first_not_of("-0123456789", from) - from, std::to_string(value));
    return json;
}

std::string library_starting(const std::string& first_name, std::size_t records) {
    std::string lib = record(first_name, block("FIRST", 1));
    for (std::size_t k = 1; k < records; ++k) lib += record(typed("R" + std::to_string(k)), block("R", 2));
    return lib;
}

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
    // A capture with active sensing before every message and after the last:
    // real-time bytes anywhere make it no less a .syx file.
    std::string capture;
    for (int i = 0; i < 31; ++i) capture += "\xFE" + syx.substr(60 * static_cast<std::size_t>(i), 60);
    capture += std::string(31, '\xFE');
    ASSERT_EQ(capture.size() % 62, 0U);
    // Text and a picture of a whole number of records, as the tool writes them.
    std::string json = json_export(record(typed("ONE"), block("ONE", 1)));
    json.resize((json.size() / 62 + 1) * 62, '\n');
    std::string png = std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16);
    png.resize(124, '\0');
    const std::vector<Kind> kinds = {
        {"the shipped tone file", tone_file, "3079 bytes, the size of a tone file"},
        {"a .syx file", syx, "it begins with F0, as a .syx file does"},
        {"a .syx capture with real-time bytes", capture, "it begins with F0, as a .syx file does"},
        {"a .syx file of two messages", syx.substr(0, 120), "it begins with F0, as a .syx file does"},
        {"a JSON export", json, "it holds only text, as a JSON export does"},
        {"a PNG picture", png, "it begins as a PNG picture does"},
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

// A library is known by its size and its records: what an entry name holds
// (F0, text, a picture's signature, a whole exclusive message) makes it no
// other kind of file, also at the length of 31 data sets.
TEST(FileKinds, ALibraryIsReadWhateverItsEntryNamesHold) {
    struct Case {
        const char* what;
        std::string library;
    };
    const std::vector<Case> cases = {
        {"an entry name that begins with F0", library_starting("\xF0TWO", 2)},
        {"the same at the length of 31 data sets", library_starting("\xF0TWO", 30)},
        {"after a real-time byte", library_starting("\xFE\xF0TWO", 2)},
        {"an entry name that is an exclusive message", library_starting("\xF0\x41\x10\x2B\x12\x10\x10\x00\x7F\xF7", 3)},
        {"an entry name of text", library_starting("[{\"index\": 1", 2)},
        {"an entry name that is a PNG's signature",
         library_starting(std::string("\x89PNG\r\n\x1A\n\0\0\0\x0D", 12), 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::WorkFolder folder;
        folder.write("L.tmb", c.library);
        const test::RunResult r = run_tool(folder, {"list", "L.tmb"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(static_cast<std::size_t>(std::count(r.out.begin(), r.out.end(), '\n')), c.library.size() / 62);
        EXPECT_EQ(run_tool(folder, {"export", "L.tmb", "-o", "all.syx"}).exit_code, 0);
    }
}

// Every command that writes a library, on one whose second record's entry
// name begins with F0: list reads what it wrote, the F0 record first where it
// went first (vary and blend name theirs as typed, without the F0).
TEST(FileKinds, EveryLibraryTheToolWritesItReadsBack) {
    const std::string lib = record(typed("ONE"), block("ONE", 1)) + record("\xF0TWO", block("TWO", 2)) +
                            record(typed("THREE"), block("THREE", 3));
    const std::string json = json_export(lib);
    struct Case {
        std::vector<std::string> command;
        const char* written;
        std::size_t records;
        bool f0_first;
    };
    const std::vector<Case> cases = {
        {{"move", "L.tmb", "2", "1"}, "L.tmb", 3, true},
        {{"delete", "L.tmb", "1"}, "L.tmb", 2, true},
        {{"rename", "L.tmb", "3", "X"}, "L.tmb", 3, false},
        {{"copy", "L.tmb", "2", "L.tmb"}, "L.tmb", 4, false},
        {{"copy", "L.tmb", "2", "C.tmb"}, "C.tmb", 1, true},
        {{"import", "one.syx", "L.tmb"}, "L.tmb", 4, false},
        {{"import", "L.json", "J.tmb"}, "J.tmb", 3, false},
        {{"import", "L.json", "--raw", "J.tmb"}, "J.tmb", 3, false},
        {std::vector<std::string>{"backup", "L.tmb"}, "L.tmb", 9, false},
        {{"vary", "L.tmb", "2", "--count", "2", "-o", "V.tmb"}, "V.tmb", 2, false},
        {{"blend", "L.tmb", "2", "3", "--steps", "2", "-o", "B.tmb"}, "B.tmb", 2, false},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const std::string& word : c.command) trace += word + " ";
        SCOPED_TRACE(trace);
        test::WorkFolder folder;
        folder.write("L.tmb", lib);
        folder.write("L.json", json);
        folder.write("one.syx", as_string(data_set(1, block("SYX", 4))));
        const test::RunResult r = run_tool(folder, c.command);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const test::RunResult listed = run_tool(folder, {"list", c.written});
        EXPECT_EQ(listed.exit_code, 0) << listed.err;
        EXPECT_EQ(static_cast<std::size_t>(std::count(listed.out.begin(), listed.out.end(), '\n')), c.records);
        EXPECT_EQ(listed.out.rfind("  1  \\xF0", 0) == 0, c.f0_first) << listed.out;
    }
}

// Bytes from elsewhere can make records that would read as a .syx file (an
// entry name that begins with F0, a last byte of F7 taken with --raw): the
// tool does not write what it would then refuse.
TEST(FileKinds, RecordsThatWouldNotReadBackAreNotWritten) {
    Block b = block("ODD", 1);
    b[49] = 0;
    std::string json = json_export(record("\xF0ODD", b));
    json = with_number(with_number(json, "vibrato_poly_after", 0xF7), "Poly After Sens", 0xF7);
    test::WorkFolder folder;
    folder.write("odd.json", json);
    const test::RunResult r = run_tool(folder, {"import", "--raw", "odd.json", "NEW.tmb"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("qdl55tool: NEW.tmb: the records would not read back as a library (it begins with F0, as a "
                         ".syx file does); nothing was written\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(folder_names(folder), std::vector<std::string>{"odd.json"});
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
