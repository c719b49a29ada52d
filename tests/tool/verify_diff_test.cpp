// verify and diff on small libraries made for each case.
#include "tests/tool/tool_fixture.h"

namespace {

using namespace tool_test;

TEST(Verify, FindsWhatTheEditorWouldNotHaveWritten) {
    Block level = block("LEVEL", 2);
    level[26] = 200;
    Block nibble = block("NIBBLE", 3);
    nibble[5] = 16;
    Block envelope = block("ENVELOPE", 4);
    envelope[29] = 0;  // below the editor's 1..15
    envelope[49] = 16;
    std::string many;
    for (int i = 0; i < 161; ++i) many += record("R", block("R", static_cast<uint8_t>(i % 100)));
    struct Case {
        const char* what;
        std::string library;
        int exit_code;
        std::vector<std::string> findings;  // the lines, in order
    };
    const std::vector<Case> cases = {
        {"empty", "", 0, {"L.tmb: 0 records, nothing found"}},
        {"clean",
         record("ONE", block("ONE", 1)) + record("TWO", block("TWO", 2)),
         0,
         {"L.tmb: 2 records, nothing found"}},
        {"out of range",
         record("OK", block("OK", 1)) + record("LEVEL", level) + record("NIB", nibble) + record("ENV", envelope),
         1,
         {"L.tmb: record 2 \"LEVEL\": level (byte 26) holds 200, outside 0..127",
          "L.tmb: record 3 \"NIB\": name_nibbles (byte 5) holds 16, outside 0..15",
          "L.tmb: record 4 \"ENV\": env_attack (byte 29) holds 0, outside 1..15",
          "L.tmb: record 4 \"ENV\": vibrato_poly_after (byte 49) holds 16, outside 0..15"}},
        {"duplicates",
         record("A", block("A", 1)) + record("B", block("B", 2)) + record("A AGAIN", block("A", 1)) +
             record("B AGAIN", block("B", 2)) + record("A 3", block("A", 1)),
         1,
         {"L.tmb: records 1, 3 and 5 hold the same data", "L.tmb: records 2 and 4 hold the same data"}},
        {"161 records", many, 1, {"L.tmb: 161 records: the editor lists only the first 160"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::WorkFolder folder;
        folder.write("L.tmb", c.library);
        const test::RunResult r = run_tool(folder, {"verify", "L.tmb"});
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        std::string expected;
        for (const std::string& f : c.findings) expected += f + "\n";
        if (std::string(c.what) == "161 records") {
            // 61 groups of two; the limit comes first, the groups by their first record.
            EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), c.findings[0] + "\n");
            EXPECT_NE(r.out.find("L.tmb: records 1 and 101 hold the same data\n"), std::string::npos);
            EXPECT_NE(r.out.find("L.tmb: records 61 and 161 hold the same data\n"), std::string::npos);
            EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 62);
            continue;
        }
        EXPECT_EQ(r.out, expected);
    }
}

// Two data that the search for copies files together (their hashes are the
// same) are told apart by their bytes: no copies of each other, though each
// has its own copies.
TEST(VerifyDiff, DataThatShareAHashAreNotCopies) {
    auto sound = [](std::initializer_list<int> bytes) {
        Block b{};  // a timbre name of zero nibbles
        std::size_t at = 24;
        for (const int v : bytes) b[at++] = static_cast<uint8_t>(v);
        return b;
    };
    const Block one = sound({9, 54, 86, 2, 14, 4, 5, 9, 7, 42, 75, 8, 10, 2, 0, 9, 14, 0, 51, 2, 5, 0, 7, 9, 11, 13});
    const Block two =
        sound({1, 13, 43, 1, 1, 2, 8, 13, 11, 53, 22, 4, 10, 11, 21, 26, 6, 0, 35, 6, 8, 11, 12, 6, 3, 8});
    test::WorkFolder folder;
    folder.write("L.tmb", record("A", one) + record("B", two) + record("C", one) + record("D", two));
    const test::RunResult verify = run_tool(folder, {"verify", "L.tmb"});
    EXPECT_EQ(verify.exit_code, 1) << verify.err;
    EXPECT_EQ(verify.out, "L.tmb: records 1 and 3 hold the same data\nL.tmb: records 2 and 4 hold the same data\n");
    folder.write("A.tmb", record("A", one) + record("B", two));
    folder.write("B.tmb", record("B", two) + record("A", two));
    const test::RunResult diff = run_tool(folder, {"diff", "A.tmb", "B.tmb"});
    EXPECT_EQ(diff.exit_code, 1) << diff.err;
    EXPECT_EQ(diff.out, "only in A.tmb: 1 \"A\"\nonly in B.tmb: 2 \"A\"\n");
}

TEST(Verify, AMissingFileIsAnErrorNamingIt) {
    test::WorkFolder folder;
    const test::RunResult r = run_tool(folder, {"verify", "GONE.tmb"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "qdl55tool: GONE.tmb: cannot open: No such file or directory\n");
}

TEST(Diff, ComparesRecordsByTheirData) {
    const std::string piano = record("PIANO", block("PIANO", 1)), organ = record("ORGAN", block("ORGAN", 2)),
                      bass = record("BASS", block("BASS", 3)), bass_renamed = record("LOW BASS", block("BASS", 3)),
                      flute = record("FLUTE", block("FLUTE", 4));
    struct Case {
        const char* what;
        std::string a, b;
        int exit_code;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"same", piano + organ, piano + organ, 0, ""},
        {"other order", piano + organ, organ + piano, 0, ""},
        {"renamed", piano + bass, piano + bass_renamed, 1, "same data: A.tmb 2 \"BASS\", B.tmb 2 \"LOW BASS\"\n"},
        {"only on one side", piano + organ, organ + flute, 1,
         "only in A.tmb: 1 \"PIANO\"\nonly in B.tmb: 2 \"FLUTE\"\n"},
        // Copies under the same name match first, whatever their places.
        {"copies", bass + piano + bass_renamed, piano + bass_renamed, 1, "only in A.tmb: 1 \"BASS\"\n"},
        {"empty", "", piano, 1, "only in B.tmb: 1 \"PIANO\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::WorkFolder folder;
        folder.write("A.tmb", c.a);
        folder.write("B.tmb", c.b);
        const test::RunResult r = run_tool(folder, {"diff", "A.tmb", "B.tmb"});
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

}  // namespace
