// tones export / import: tone files through tab-separated text and back.
#include "tests/tool/tool_fixture.h"

namespace {

using namespace tool_test;

std::string field(std::string text) {
    text.resize(12, '\0');
    return text;
}

// Texts as the editor writes them, and the awkward ones a file from elsewhere
// may hold: 12 characters, bytes after the terminating zero, a backslash,
// tab and code page 437 characters, an empty field.
std::string tone_file(const std::string& header) {
    std::string names, types;
    for (int n = 1; n <= 128; ++n) {
        std::string name = field("TONE " + std::to_string(n) + "    ");
        std::string type = field("INTERNAL  ");
        if (n == 1) name = "TWELVE CHARS";
        if (n == 2) name = std::string("AB\0XY", 5) + std::string(7, '\0');
        if (n == 3) name = field("BACK\\SLASH\t");
        if (n == 4) type = field("\xB2\xDB\x01 \x7F");
        if (n == 5) type = std::string(12, '\0');
        if (n == 128) type = field("LAST");
        names += name;
        types += type;
    }
    return header + names + types;
}

TEST(TonesTsv, ExportThenImportGivesTheSameBytes) {
    test::WorkFolder folder;
    const std::string original = tone_file(std::string(7, '\0'));
    ASSERT_EQ(original.size(), 3079U);
    folder.write("tone3.dat", original);

    test::RunResult r = run_tool(folder, {"tones", "export", "tone3.dat", "-o", "t.tsv"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> lines = test::read_lines(folder / "t.tsv");
    ASSERT_EQ(lines.size(), 128U);
    EXPECT_EQ(lines[0], "1\tTWELVE CHARS\tINTERNAL  ");
    EXPECT_EQ(lines[1], "2\tAB\\x00XY\tINTERNAL  ");
    EXPECT_EQ(lines[2], "3\tBACK\\\\SLASH\\x09\tINTERNAL  ");
    EXPECT_EQ(lines[3], "4\tTONE 4    \t\\xB2\\xDB\\x01 \\x7F");
    EXPECT_EQ(lines[4], "5\tTONE 5    \t");

    // A new file gets the editor's header, seven zero bytes.
    r = run_tool(folder, {"tones", "import", "t.tsv", "tone4.dat"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(folder.read("tone4.dat"), original);
}

TEST(TonesTsv, ImportKeepsTheHeaderOfAnExistingFile) {
    test::WorkFolder folder;
    const std::string original = tone_file("TONES00");
    folder.write("tone0.dat", original);
    ASSERT_EQ(run_tool(folder, {"tones", "export", "tone0.dat", "-o", "t.tsv"}).exit_code, 0);
    folder.write("tone5.dat", "HEADER5" + std::string(3072, 'x'));
    ASSERT_EQ(run_tool(folder, {"tones", "import", "t.tsv", "tone5.dat"}).exit_code, 0);
    EXPECT_EQ(folder.read("tone5.dat"), "HEADER5" + original.substr(7));
}

TEST(TonesTsv, BadTextIsReportedWithItsLineAndChangesNothing) {
    std::string good;
    for (int n = 1; n <= 128; ++n) good += std::to_string(n) + "\tNAME\tTYPE\n";
    auto replaced = [&](const std::string& line5) {
        std::string text = good;
        const std::size_t at = text.find("5\tNAME");
        return text.replace(at, text.find('\n', at) - at, line5);
    };
    struct Case {
        std::string tsv;
        std::string error;
    };
    const std::vector<Case> cases = {
        {replaced("5\tTHIRTEEN CHAR\tTYPE"), "t.tsv: line 5: name: more than 12 bytes"},
        {replaced("5\tNAME"), "t.tsv: line 5: number, name and type expected"},
        {replaced("4\tNAME\tTYPE"), "t.tsv: line 5: tone 4 is given twice"},
        {replaced("129\tNAME\tTYPE"), "t.tsv: line 5: the tone number must be a number from 1 to 128"},
        {replaced("5\tNAME\tBAD\\q"), "t.tsv: line 5: type: a backslash"},
        {good.substr(0, good.find("128\t")), "t.tsv: tone 128 is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        test::WorkFolder folder;
        const std::string before = tone_file("TONES00");
        folder.write("tone1.dat", before);
        folder.write("t.tsv", c.tsv);
        const test::RunResult r = run_tool(folder, {"tones", "import", "t.tsv", "tone1.dat"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_EQ(folder.read("tone1.dat"), before);
    }
}

TEST(TonesTsv, AToneFileOfTheWrongSizeIsNotExported) {
    test::WorkFolder folder;
    folder.write("tone2.dat", tone_file("TONES00").substr(0, 3000));
    const test::RunResult r = run_tool(folder, {"tones", "export", "tone2.dat", "-o", "t.tsv"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "qdl55tool: tone2.dat: not a tone file (3000 bytes, a tone file has 3079)\n");
    EXPECT_FALSE(folder.exists("t.tsv"));
}

}  // namespace
