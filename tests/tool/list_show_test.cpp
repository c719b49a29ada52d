// list and show: what the records hold, in the editor's terms.
#include "tests/tool/tool_fixture.h"

namespace {

using namespace tool_test;

TEST(List, OneLinePerRecordAndJsonForScripts) {
    test::WorkFolder folder;
    Block grand = block("GRAND", 1);
    grand[24] = 0;
    grand[25] = 0;
    grand[26] = 100;
    Block quoted = block("SAY \"HI\"", 2);
    quoted[24] = 3;    // card 3
    quoted[25] = 127;  // tone 128
    quoted[26] = 5;
    folder.write("L.tmb", record("PIANO     ", grand) + record(std::string("A\\B\xB2", 4), quoted));

    test::RunResult r = run_tool(folder, {"list", "L.tmb"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out,
              "  1  PIANO         GRAND         I-1    100\n"
              "  2  A\\\\B\\xB2      SAY \"HI\"      3-128    5\n");

    // The names as plain output shows them, without their trailing blanks, and
    // all their bytes beside them.
    r = run_tool(folder, {"list", "L.tmb", "--json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(
        r.out,
        "[\n"
        R"(  {"index": 1, "entry_name": "PIANO", "entry_name_bytes": [80, 73, 65, 78, 79, 32, 32, 32, 32, 32, 0, 0], )"
        R"("timbre_name": "GRAND", "timbre_name_bytes": [71, 82, 65, 78, 68, 32, 32, 32, 32, 32, 32, 32], )"
        R"("card": "I", "tone": 1, "level": 100},)"
        "\n"
        R"(  {"index": 2, "entry_name": "A\\\\B\\xB2", "entry_name_bytes": [65, 92, 66, 178, 0, 0, 0, 0, 0, 0, 0, 0], )"
        R"("timbre_name": "SAY \"HI\"", "timbre_name_bytes": [83, 65, 89, 32, 34, 72, 73, 34, 32, 32, 32, 32], )"
        R"("card": "3", "tone": 128, "level": 5})"
        "\n]\n");

    folder.write("E.tmb", "");
    EXPECT_EQ(run_tool(folder, {"list", "E.tmb", "--json"}).out, "[]\n");
}

// Values the tables have no entry for come out as the screen shows them.
TEST(Show, EveryFieldWithItsLabelShownValueAndByte) {
    test::WorkFolder folder;
    Block b = block("SHOWN", 1);
    b[27] = 1;   // velocity -7
    b[35] = 15;  // bender lower 0
    b[37] = 27;  // 12
    b[42] = 2;   // empty rate bar
    b[43] = 12;  // no such waveform
    b[44] = 15;  // a full depth bar
    b[2] = 0x2;  // a name character 0xB2: not the bars' shade
    b[3] = 0xB;
    folder.write("L.tmb", record("ONE", block("ONE", 1)) + record("SHOW ME", b));
    const test::RunResult r = run_tool(folder, {"show", "L.tmb", "2"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string full_bar = [] {
        std::string s;
        for (int i = 0; i < 16; ++i) s += "\u2593";
        return s;
    }();
    for (const std::string& line :
         {std::string("Record 2 of L.tmb, entry name \"SHOW ME\""),
          std::string(
              " 0-23  Timbre Name:           \"S\\xB2OWN       \" 3 5 2 11 15 4 7 5 14 4 0 2 0 2 0 2 0 2 0 2 0 2 0 2"),
          std::string("   27  Velocity Sensitiv.:     -7              1"),
          std::string("   35  Bender Range Lower:      0              15"),
          std::string("   37  Chann. After Sens.:     12              27"),
          std::string("   42  Rate :                                  2"),
          std::string("   43  Waveform :             ???              12"),
          std::string("   44  Depth :                " + full_bar + " 15")}) {
        EXPECT_NE(r.out.find(line + "\n"), std::string::npos) << line << "\n" << r.out;
    }
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 28);  // the heading and 27 fields

    EXPECT_EQ(run_tool(folder, {"show", "L.tmb", "3"}).exit_code, 1);  // a record the library does not have
}

}  // namespace
