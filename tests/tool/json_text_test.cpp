// export --format json and its import: libraries as text to edit and to diff.
#include <sstream>

#include "tests/tool/tool_fixture.h"

namespace {

using namespace tool_test;

// Bytes a value alone cannot tell: two bender and pitch bytes that show the
// same number, a name cut by a NUL with characters behind it, entry names with
// bytes after their zero byte, a 12-character name, a backslash and a byte
// that is no printable character.
std::string awkward_library() {
    Block twins = block("TWINS", 4);
    twins[35] = 15;  // shows 0, as 14 does
    twins[37] = 27;  // shows 12, as 26 does
    twins[38] = 26;
    Block cut = block("AB\\CD", 5);
    cut[6] = 0;  // the fourth character a NUL: "AB\\" shown, "D" still stored
    cut[7] = 0;
    Block odd_char = block("X", 6);
    odd_char[2] = 0x9;  // a second character 0xE9
    odd_char[3] = 0xE;
    std::string garbage_name = "ZAP";
    garbage_name += '\0';
    garbage_name += "LEFT";
    return record(typed("TWINS"), twins) + record(garbage_name, cut) + record("TWELVE CHARS", odd_char);
}

// Values the editor would not allow: the zero block, one byte past a limit and
// a card byte that shows as card 0 does.
std::string out_of_range_library() {
    Block high = block("HIGH", 7);
    high[42] = 64;
    high[24] = 25;   // "I"
    high[0] = 0x1F;  // a nibble above 15
    return record(typed("ZERO"), Block{}) + record(typed("HIGH"), high);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The text with the first line that contains from changed to to.
std::string edited(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

int line_of(const std::string& text, const std::string& what) {
    const std::size_t at = text.find(what);
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
}

TEST(JsonText, LibraryToJsonToLibraryIsByteIdentical) {
    struct Case {
        const char* what;
        std::string library;
        std::vector<std::string> import_options;
    };
    const std::vector<Case> cases = {
        {"bytes the values leave open", awkward_library(), {}},
        {"values outside the ranges, with --raw", out_of_range_library(), {"--raw"}},
        {"an empty library", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::WorkFolder folder;
        folder.write("A.tmb", c.library);
        test::RunResult r = run_tool(folder, {"export", "A.tmb", "--format", "json", "-o", "a.json"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        std::vector<std::string> args = {"import", "a.json", "B.tmb"};
        args.insert(args.end(), c.import_options.begin(), c.import_options.end());
        r = run_tool(folder, args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(folder.read("B.tmb"), c.library);
    }
}

TEST(JsonText, ValuesAreWhatTheScreenShowsOneALine) {
    test::WorkFolder folder;
    Block b = block("Piano 1", 1);
    b[25] = 127;  // tone 128
    b[27] = 3;    // -5
    b[35] = 2;    // -12
    b[39] = 26;   // 12
    b[43] = 4;    // "Saw Down"
    b[42] = 63;   // a bar: its byte
    folder.write("A.tmb", record(typed("PIANO"), b));
    const test::RunResult r = run_tool(folder, {"export", "A.tmb", "1", "--format", "json", "-o", "-"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> lines = lines_of(r.out);
    for (const char* line :
         {"    \"Timbre Name\": \"Piano 1\",", "    \"Tone (number)\": 128,", "    \"Velocity Sensitiv.\": -5,",
          "    \"Bender Range Lower\": -12,", "    \"Auto Bend Depth\": 12,", "    \"Waveform\": \"Saw Down\",",
          "    \"Rate\": 63,", "      \"velocity_sens\": 3,", "      \"tone_number\": 127,"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << r.out;
}

// Two exports of libraries that differ in one byte differ only on the lines
// of that field: its value and its byte.
TEST(JsonText, ExportsDifferOnlyOnTheLinesOfTheChangedField) {
    struct Case {
        std::size_t position;
        uint8_t value;
        const char* label;
        const char* byte_key;
    };
    const std::vector<Case> cases = {
        {26, 99, "\"Timbre Level\"", "\"level\""},
        {29, 14, "\"Envelope A\"", "\"env_attack\""},
        {34, 100, "\"Pitch Shift Fine\"", "\"pitch_fine\""},
        {43, 9, "\"Waveform\"", "\"vibrato_waveform\""},
        {49, 13, "\"Poly After Sens\"", "\"vibrato_poly_after\""},
        {24, 5, "\"Tone (card)\"", "\"tone_card\""},
    };
    test::WorkFolder folder;
    const std::string before = record(typed("ONE"), block("ONE", 1)) + record(typed("TWO"), block("TWO", 2));
    folder.write("A.tmb", before);
    ASSERT_EQ(run_tool(folder, {"export", "A.tmb", "--format", "json", "-o", "a.json"}).exit_code, 0);
    const std::vector<std::string> a = lines_of(folder.read("a.json"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string after = before;
        after[62 + 12 + c.position] = static_cast<char>(c.value);
        folder.write("B.tmb", after);
        ASSERT_EQ(run_tool(folder, {"export", "B.tmb", "--format", "json", "-o", "b.json", "--force"}).exit_code, 0);
        const std::vector<std::string> b = lines_of(folder.read("b.json"));
        ASSERT_EQ(a.size(), b.size());
        std::vector<std::string> changed;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i]) changed.push_back(b[i]);
        ASSERT_EQ(changed.size(), 2U);
        EXPECT_NE(changed[0].find(c.label), std::string::npos) << changed[0];
        EXPECT_NE(changed[1].find(c.byte_key), std::string::npos) << changed[1];
    }
}

TEST(JsonText, EditedValuesAreImportedAsTheEditorStoresThem) {
    test::WorkFolder folder;
    const Block source = block("ONE", 1);
    folder.write("A.tmb", record(typed("ONE"), source));
    ASSERT_EQ(run_tool(folder, {"export", "A.tmb", "--format", "json", "-o", "a.json"}).exit_code, 0);
    std::string text = folder.read("a.json");
    struct Edit {
        std::string from, to;
        std::size_t position;
        uint8_t byte;
    };
    const std::vector<Edit> edits = {
        {"\"Timbre Level\": 21", "\"Timbre Level\": 100", 26, 100},
        {"\"Velocity Sensitiv.\": 6", "\"Velocity Sensitiv.\": 7", 27, 15},
        {"\"Tone (card)\": \"1\"", "\"Tone (card)\": \"I\"", 24, 0},
        {"\"Tone (number)\": 8", "\"Tone (number)\": 128", 25, 127},
        {"\"Bender Range Lower\": -11", "\"Bender Range Lower\": 0", 35, 14},  // the first byte showing 0
        {"\"Waveform\": \"Triangular\"", "\"Waveform\": \"Random4\"", 43, 10},
        {"\"Envelope R\": 4", "\"Envelope R\": 15", 32, 15},
    };
    Block expected = source;
    for (const Edit& e : edits) {
        text = edited(text, e.from, e.to);
        expected[e.position] = e.byte;
    }
    text = edited(text, "\"Timbre Name\": \"ONE\"", "\"Timbre Name\": \"new\"");
    text = edited(text, "\"entry_name\": \"ONE\"", "\"entry_name\": \"new one\"");
    folder.write("a.json", text);
    const test::RunResult r = run_tool(folder, {"import", "a.json", "B.tmb"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const Block renamed = block("new", 1);
    std::copy(renamed.begin(), renamed.begin() + 24, expected.begin());
    EXPECT_EQ(folder.read("B.tmb"), record(typed("NEW ONE"), expected));
}

// Each value outside its range, in the second of three records: that record is
// reported with the line and skipped, unless --raw takes its byte.
TEST(JsonText, ValuesOutsideTheirRangeAreReportedWithTheirLine) {
    struct Case {
        std::string from, to, message;
    };
    const std::vector<Case> cases = {
        {"\"Velocity Sensitiv.\": 7", "\"Velocity Sensitiv.\": 8", "Velocity Sensitiv. 8 is outside -7..7"},
        {"\"Tone (number)\": 15", "\"Tone (number)\": 0", "Tone (number) 0 is outside 1..128"},
        {"\"Pitch Shift Coarse\": 0", "\"Pitch Shift Coarse\": 25", "Pitch Shift Coarse 25 is outside -24..24"},
        {"\"Bender Range Lower\": -10", "\"Bender Range Lower\": -37", "Bender Range Lower -37 is outside -36..0"},
        {"\"Rate\": 0", "\"Rate\": 64", "Rate 64 is outside 0..63"},
        {"\"Envelope A\": 2", "\"Envelope A\": 0", "Envelope A 0 is outside 1..15"},
        {"\"Waveform\": \"Sine\"", "\"Waveform\": \"Sinus\"", "Waveform \"Sinus\" is outside"},
        {"\"Tone (card)\": \"2\"", "\"Tone (card)\": \"X\"", "Tone (card) \"X\" is outside"},
        {"\"Timbre Name\": \"TWO\"", "\"Timbre Name\": \"THIRTEEN CHAR\"", "Timbre Name \"THIRTEEN CHAR\" is outside"},
        {"\"entry_name\": \"TWO\"", "\"entry_name\": \"THIRTEEN CHAR\"",
         "entry_name \"THIRTEEN CHAR\" is not one the name prompt takes"},
    };
    const std::string one = record(typed("ONE"), block("ONE", 1)), two = record(typed("TWO"), block("TWO", 2)),
                      three = record(typed("THREE"), block("THREE", 3));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        test::WorkFolder folder;
        folder.write("A.tmb", one + two + three);
        ASSERT_EQ(run_tool(folder, {"export", "A.tmb", "--format", "json", "-o", "a.json"}).exit_code, 0);
        const std::string original = folder.read("a.json");
        const std::size_t second = original.find("\"index\": 2");
        std::string text = original.substr(0, second) + edited(original.substr(second), c.from, c.to);
        folder.write("a.json", text);
        const std::string where = "a.json:" + std::to_string(line_of(text, c.to)) + ": record 2: " + c.message;

        test::RunResult r = run_tool(folder, {"import", "a.json", "B.tmb"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find(where), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("a.json: 1 record skipped"), std::string::npos) << r.err;
        EXPECT_EQ(folder.read("B.tmb"), one + three);

        r = run_tool(folder, {"import", "a.json", "C.tmb", "--raw"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        const std::size_t at = r.err.find(where);
        ASSERT_NE(at, std::string::npos) << r.err;
        const std::string line = r.err.substr(at, r.err.find('\n', at) - at);
        EXPECT_NE(line.find("; taken from its byte"), std::string::npos) << line;
        EXPECT_EQ(folder.read("C.tmb"), one + two + three);
    }
}

// Where a value says other than its byte: with --raw the record is its bytes
// and the value is named; without it the value is stored, and said only where
// nothing was edited (a card byte of 25 shows "I", as card 0 does).
TEST(JsonText, UnderRawTheBytesWinAndAValueTheyDoNotShowIsNamed) {
    struct Case {
        const char* what;
        Block source;
        std::string from, to;  // an edit of the export, or none
        std::string raw_message, plain_message;
        std::string plain_result;  // the library without --raw
    };
    const Block one = block("ONE", 1);
    Block level = one, card = one, named = one;
    level[26] = 100;
    card[24] = 25;
    Block card_zero = one;
    card_zero[24] = 0;
    const Block renamed = block("new", 1);
    std::copy(renamed.begin(), renamed.begin() + 24, named.begin());
    const std::vector<Case> cases = {
        {"an edited value", one, "\"Timbre Level\": 21", "\"Timbre Level\": 100",
         "record 1: Timbre Level 100 is not what its byte 21 shows (21); the byte kept", "",
         record(typed("ONE"), level)},
        {"a card byte outside the range", card, "", "\"Tone (card)\": \"I\"",
         "record 1: Tone (card) \"I\" is shown by its byte 25, outside 0..9, and by byte 0; the byte kept",
         "record 1: Tone (card) \"I\" is shown by its byte 25, outside 0..9, and by byte 0; byte 0 stored",
         record(typed("ONE"), card_zero)},
        {"an edited timbre name", one, "\"Timbre Name\": \"ONE\"", "\"Timbre Name\": \"new\"",
         "record 1: Timbre Name \"new\" is not what its bytes show (\"ONE\"); the bytes kept", "",
         record(typed("ONE"), named)},
        {"an edited entry name", one, "\"entry_name\": \"ONE\"", "\"entry_name\": \"two\"",
         "record 1: entry_name \"TWO\" is not what entry_name_bytes hold (\"ONE\"); the bytes kept", "",
         record(typed("TWO"), one)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::WorkFolder folder;
        const std::string source = record(typed("ONE"), c.source);
        folder.write("A.tmb", source);
        ASSERT_EQ(run_tool(folder, {"export", "A.tmb", "--format", "json", "-o", "a.json"}).exit_code, 0);
        std::string text = folder.read("a.json");
        if (!c.from.empty()) text = edited(text, c.from, c.to);
        folder.write("a.json", text);
        const std::string at = "a.json:" + std::to_string(line_of(text, c.to)) + ": ";

        test::RunResult r = run_tool(folder, {"import", "a.json", "RAW.tmb", "--raw"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.err.find(at + c.raw_message), std::string::npos) << r.err;
        EXPECT_EQ(folder.read("RAW.tmb"), source);

        r = run_tool(folder, {"import", "a.json", "PLAIN.tmb"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        if (c.plain_message.empty()) EXPECT_EQ(r.err.find("record 1:"), std::string::npos) << r.err;
        else EXPECT_NE(r.err.find(at + c.plain_message), std::string::npos) << r.err;
        EXPECT_EQ(folder.read("PLAIN.tmb"), c.plain_result);
    }
}

// What is no record: the record is skipped even with --raw; what is no JSON:
// nothing is added at all.
TEST(JsonText, BrokenRecordsAndTextAreRefused) {
    struct Case {
        std::string from, to, message;
        bool whole_file;
    };
    const std::vector<Case> cases = {
        {"\"Timbre Level\": 21,\n", "", "record 1: no \"Timbre Level\"", false},
        {"\"Timbre Level\"", "\"Timbre Levl\"", "record 1: unknown key \"Timbre Levl\"", false},
        {"\"level\": 21", "\"level\": 256", "record 1: level must be a byte from 0 to 255", false},
        {"\"Timbre Level\": 21", "\"Timbre Level\": 2.5", "record 1: Timbre Level must be a whole number", false},
        {"\"Timbre Level\": 21,", "\"Timbre Level\": 21, \"Timbre Level\": 22,",
         "record 1: \"Timbre Level\" given twice", false},
        {"\"level\": 21,", "\"level\": 21, \"level\": 22,", "record 1: bytes: \"level\" given twice", false},
        {"\"level\": 21,", "\"level\": 21, \"levels\": 21,", "record 1: bytes: unknown key \"levels\"", false},
        {"\"Timbre Level\": 21,", "\"Timbre Level\": 21", "not a JSON export: '}' expected", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        test::WorkFolder folder;
        folder.write("A.tmb", record(typed("ONE"), block("ONE", 1)) + record(typed("TWO"), block("TWO", 2)));
        ASSERT_EQ(run_tool(folder, {"export", "A.tmb", "--format", "json", "-o", "a.json"}).exit_code, 0);
        const std::string text = edited(folder.read("a.json"), c.from, c.to);
        folder.write("a.json", text);
        const std::string kept = record(typed("KEPT"), block("KEPT", 9));
        folder.write("B.tmb", kept);
        const test::RunResult r = run_tool(folder, {"import", "a.json", "B.tmb", "--raw"});
        EXPECT_EQ(r.exit_code, 1);
        // The line of the change, or for the missing key the line of its record's object.
        const int line = c.to.empty() ? 2 : line_of(text, c.to) + (c.whole_file ? 1 : 0);
        EXPECT_NE(r.err.find("a.json:" + std::to_string(line) + ": " + c.message), std::string::npos) << r.err;
        EXPECT_EQ(folder.read("B.tmb"), c.whole_file ? kept : kept + record(typed("TWO"), block("TWO", 2)));
    }
}

TEST(JsonText, ExportUsageErrors) {
    test::WorkFolder folder;
    folder.write("A.tmb", record(typed("ONE"), block("ONE", 1)));
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"export", "A.tmb", "--format", "xml", "-o", "x"},
             {"export", "A.tmb", "--format", "json", "--part", "2", "-o", "x"},
             {"export", "A.tmb", "--format", "json"},
         }) {
        const test::RunResult r = run_tool(folder, args);
        EXPECT_EQ(r.exit_code, 2) << args[3];
        EXPECT_FALSE(folder.exists("x"));
    }
}

}  // namespace
