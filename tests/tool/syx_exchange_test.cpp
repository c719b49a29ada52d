// export and import: .syx files in and out of libraries.
#include "tests/tool/tool_fixture.h"

namespace {

using namespace tool_test;

// Records whose entry names are not the timbres' own names, a 12-character
// name, and data bytes outside the editor's ranges (the wire takes 0..127).
std::string fixture_library() {
    Block odd = block("ODD VALUES  ", 9);
    odd[26] = 127;
    odd[35] = 99;
    odd[0] = 0;  // a NUL first character: an empty timbre name
    odd[1] = 0;
    return record("FIRST", block("Piano 1", 1)) + record("TWELVE CHARS", block("STRINGS IN 12", 2)) + record("X", odd);
}

TEST(SyxExport, LibraryToSyxToLibraryKeepsEveryDataByte) {
    test::WorkFolder folder;
    const std::string lib = fixture_library();
    folder.write("A.tmb", lib);

    test::RunResult r = run_tool(folder, {"export", "A.tmb", "-o", "all.syx"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(folder.read("all.syx").size(), 3 * 60U);
    r = run_tool(folder, {"import", "all.syx", "B.tmb"});
    ASSERT_EQ(r.exit_code, 0) << r.err;

    const std::string back = folder.read("B.tmb");
    ASSERT_EQ(back.size(), lib.size());
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(data_of(back, k), data_of(lib, k)) << "record " << k;
    // Named from the timbre's own name as the name prompt would have stored it.
    EXPECT_EQ(name_of(back, 0), typed("PIANO 1"));
    EXPECT_EQ(name_of(back, 1), "STRINGS IN 1");
    EXPECT_EQ(name_of(back, 2), typed(""));
}

TEST(SyxExport, ChosenRecordsGoToTheGivenPartInTheOrderNamed) {
    test::WorkFolder folder;
    const std::string lib = fixture_library();
    folder.write("A.tmb", lib);
    const test::RunResult r = run_tool(folder, {"export", "A.tmb", "3", "1", "--part", "6", "-o", "two.syx"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto data = [&](std::size_t k) {
        const std::string d = data_of(lib, k);
        return Block(*reinterpret_cast<const Block*>(d.data()));
    };
    EXPECT_EQ(folder.read("two.syx"), as_string(data_set(6, data(2))) + as_string(data_set(6, data(0))));
}

TEST(SyxExport, UsageErrorsEndWithTwoAndWriteNothing) {
    test::WorkFolder folder;
    folder.write("A.tmb", fixture_library());
    const std::vector<std::vector<std::string>> cases = {
        {"export", "A.tmb"},                      // no -o
        {"export", "A.tmb", "0", "-o", "x.syx"},  // no record number
        {"export", "A.tmb", "--part", "7", "-o", "x.syx"},
        {"export", "A.tmb", "--bogus", "-o", "x.syx"},
        {"import", "only-one.syx"},
        {"frobnicate"},
    };
    for (const auto& args : cases) {
        const test::RunResult r = run_tool(folder, args);
        EXPECT_EQ(r.exit_code, 2) << args[1];
        EXPECT_NE(r.err.find("qdl55tool"), std::string::npos) << r.err;
        EXPECT_FALSE(folder.exists("x.syx"));
    }
    const test::RunResult missing = run_tool(folder, {"export", "NOPE.tmb", "-o", "x.syx"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.err.find("NOPE.tmb: cannot open: No such file"), std::string::npos) << missing.err;
}

// Written here, not by the exporter: parts 2..5, lower-case and long names.
TEST(SyxImport, DataSetsOfAnyPartAreAppendedToTheLibrary) {
    test::WorkFolder folder;
    const std::string existing = fixture_library();
    folder.write("A.tmb", existing);
    const Block brass = block("brass", 3), organ = block("ORGAN 12345678", 4), pad = block("PAD", 5);
    Bytes file;
    for (const auto& m : {data_set(2, brass), data_set(5, organ), data_set(3, pad)})
        file.insert(file.end(), m.begin(), m.end());
    folder.write("bank.syx", as_string(file));

    const test::RunResult r = run_tool(folder, {"import", "bank.syx", "A.tmb"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "A.tmb: 3 timbres added from bank.syx\n");
    const std::string expected =
        existing + record(typed("BRASS"), brass) + record("ORGAN 123456", organ) + record(typed("PAD"), pad);
    EXPECT_EQ(folder.read("A.tmb"), expected);
    // No temporary file is left beside the library.
    EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"A.tmb", "bank.syx"}));
}

// Each bad message sits between two good ones: it alone is skipped, with its reason.
TEST(SyxImport, ABadMessageIsReportedAndSkipped) {
    const Block one = block("ONE", 1), bad = block("BAD", 2), two = block("TWO", 3);
    struct Case {
        const char* what;
        Bytes message;
        const char* reason;
    };
    Bytes bad_sum = data_set(1, bad);
    bad_sum[58] = static_cast<uint8_t>((bad_sum[58] + 1) & 0x7F);
    Bytes truncated = data_set(1, bad);
    truncated.resize(40);
    Bytes foreign = data_set(1, bad);
    foreign[1] = 0x43;
    Bytes short_set = {0xF0, 0x41, 0x10, 0x2B, 0x12, 0x10, 0x10, 0x1A, 0x05, 0x41, 0xF7};  // one parameter
    Bytes long_set = data_set(1, bad);
    long_set.insert(long_set.begin() + 20, 0x00);
    Bytes request = {0xF0, 0x41, 0x10, 0x2B, 0x11, 0x10, 0x10, 0x00, 0x00, 0x00, 0x32, 0x2E, 0xF7};
    const std::vector<Case> cases = {
        {"bad checksum", bad_sum, "bad checksum"},
        {"truncated", truncated, "truncated: 40 bytes and then the status byte 0xF0"},
        {"foreign manufacturer", foreign, "manufacturer 0x43, not 0x41"},
        {"one parameter", short_set, "wrong size: 11 bytes"},
        {"one byte too many", long_set, "wrong size: 61 bytes"},
        {"a request", request, "command 0x11"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::WorkFolder folder;
        const std::string existing = record("KEPT", block("KEPT", 9));
        folder.write("A.tmb", existing);
        Bytes file = data_set(1, one);
        file.insert(file.end(), c.message.begin(), c.message.end());
        const Bytes last = data_set(4, two);
        file.insert(file.end(), last.begin(), last.end());
        folder.write("in.syx", as_string(file));

        const test::RunResult r = run_tool(folder, {"import", "in.syx", "A.tmb"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find("in.syx: message at byte 60: " + std::string(c.reason)), std::string::npos) << r.err;
        // The one problem, then what was added all the same.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
        EXPECT_NE(r.err.find("\nA.tmb: 2 timbres added from in.syx\n"), std::string::npos) << r.err;
        EXPECT_EQ(folder.read("A.tmb"), existing + record(typed("ONE"), one) + record(typed("TWO"), two));
    }
}

TEST(SyxImport, AMessageCutOffByTheEndOfTheFileIsReported) {
    test::WorkFolder folder;
    Bytes file = data_set(1, block("ONE", 1));
    const Bytes cut = data_set(2, block("CUT", 2));
    file.insert(file.end(), cut.begin(), cut.begin() + 59);
    folder.write("in.syx", as_string(file));
    const test::RunResult r = run_tool(folder, {"import", "in.syx", "NEW.tmb"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("in.syx: message at byte 60: truncated: 59 bytes and then the end of the file"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(folder.read("NEW.tmb"), record(typed("ONE"), block("ONE", 1)));
}

TEST(SyxImport, TheLibraryLimitAddsNothing) {
    test::WorkFolder folder;
    std::string full;
    for (int i = 0; i < 159; ++i) full += record("R" + std::to_string(i), block("R", static_cast<uint8_t>(i % 50)));
    folder.write("FULL.tmb", full);
    Bytes file = data_set(1, block("ONE", 1));
    const Bytes second = data_set(1, block("TWO", 2));
    file.insert(file.end(), second.begin(), second.end());
    folder.write("two.syx", as_string(file));

    const test::RunResult r = run_tool(folder, {"import", "two.syx", "FULL.tmb"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("FULL.tmb: 159 records and 2 more would pass the limit of 160; nothing was added"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(folder.read("FULL.tmb"), full);

    folder.write("one.syx", as_string(data_set(1, block("ONE", 1))));
    EXPECT_EQ(run_tool(folder, {"import", "one.syx", "FULL.tmb"}).exit_code, 0);
    EXPECT_EQ(folder.read("FULL.tmb").size(), 160 * 62U);
}

// The import stops reading at the first record past what fits once more of
// the input follows (a piece of a .syx file, the rest of a JSON text), and
// then names the count as the least there are; the count is exact where the
// input ends there. Nothing is added and no library is made.
TEST(SyxImport, TheLibraryLimitIsToldBeforeTheWholeInputIsRead) {
    auto syx_of = [](int n) {
        Bytes file;
        for (int i = 0; i < n; ++i) {
            const Bytes one = data_set(1, block("T" + std::to_string(i), static_cast<uint8_t>(i)));
            file.insert(file.end(), one.begin(), one.end());
        }
        return as_string(file);
    };
    test::WorkFolder made;
    std::string library;
    for (int i = 0; i < 200; ++i) library += record("J" + std::to_string(i), block("J", static_cast<uint8_t>(i)));
    made.write("L.tmb", library);
    auto json_of = [&](int n) {
        std::vector<std::string> args = {"export", "L.tmb", "--format", "json", "-o", "-"};
        for (int i = 1; i <= n; ++i) args.push_back(std::to_string(i));
        return run_tool(made, args).out;
    };
    const std::string limit = " more would pass the limit of 160; nothing was added\n";
    const std::string full = std::string(159 * 62, '\x01');
    struct Case {
        const char* what;
        std::string input;  // in.syx or in.json
        const char* name;
        std::string library;  // "" for none
        std::string err;      // the end of standard error
    };
    const std::string json200 = json_of(200);
    const std::vector<Case> cases = {
        {"a .syx file of one piece, counted whole", syx_of(161), "in.syx", "", "NEW.tmb: 0 records and 161" + limit},
        {"a .syx file of many pieces", syx_of(3000), "in.syx", "", "NEW.tmb: 0 records and at least "},
        {"JSON of 161 records, counted whole", json_of(161), "in.json", "", "NEW.tmb: 0 records and 161" + limit},
        {"JSON of 200 records", json200, "in.json", "", "NEW.tmb: 0 records and at least 161" + limit},
        {"JSON whose end is no JSON, past the limit", json200.substr(0, json200.size() - 3) + "}}", "in.json", "",
         "NEW.tmb: 0 records and at least 161" + limit},
        {"two into a library of 159", json_of(2), "in.json", full, "NEW.tmb: 159 records and 2" + limit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::WorkFolder folder;
        folder.write(c.name, c.input);
        if (!c.library.empty()) folder.write("NEW.tmb", c.library);
        const test::RunResult r = run_tool(folder, {"import", c.name, "NEW.tmb"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        if (c.library.empty()) EXPECT_FALSE(folder.exists("NEW.tmb"));
        else EXPECT_EQ(folder.read("NEW.tmb"), c.library);
    }
}

// What the import says it added, and what a failed one leaves: no library
// that was not there before, unless the import went well.
TEST(SyxImport, SaysWhatItAddedAndAFailureMakesNoLibrary) {
    const Bytes one = data_set(1, block("ONE", 1)), two = data_set(2, block("TWO", 2));
    const Bytes foreign = {0xF0, 0x43, 0xF7};
    struct Case {
        const char* what;
        Bytes syx;
        int exit_code;
        std::string said;  // the last line of standard error begins so
        bool made;
    };
    const std::vector<Case> cases = {
        {"one timbre", one, 0, "NEW.tmb: 1 timbre added from in.syx\n", true},
        {"two timbres", joined({one, two}), 0, "NEW.tmb: 2 timbres added from in.syx\n", true},
        {"no message at all", {}, 0, "NEW.tmb: 0 timbres added from in.syx\n", true},
        {"only a foreign message", foreign, 1, "NEW.tmb: 0 timbres added from in.syx; no library was made\n", false},
        {"a timbre and a foreign message", joined({foreign, one}), 1, "NEW.tmb: 1 timbre added from in.syx\n", true},
        {"a library in place of the .syx file", as_bytes(record("PIANO", block("PIANO", 1))), 1,
         "qdl55tool: in.syx: not a .syx file", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::WorkFolder folder;
        folder.write("in.syx", as_string(c.syx));
        const test::RunResult r = run_tool(folder, {"import", "in.syx", "NEW.tmb"});
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_EQ(r.out, "");
        const std::size_t last = r.err.rfind('\n', r.err.size() - 2);
        EXPECT_EQ(r.err.substr(last == std::string::npos ? 0 : last + 1).rfind(c.said, 0), 0U) << r.err;
        EXPECT_EQ(folder.exists("NEW.tmb"), c.made);
    }
}

// A capture from a MIDI monitor or recorder: real-time bytes (F8 to FF)
// wherever they came, inserted here at places of the file without them.
using Insertions = std::vector<std::pair<std::size_t, Bytes>>;

Bytes with_real_time(Bytes file, Insertions insertions) {
    std::sort(insertions.begin(), insertions.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [at, bytes] : insertions)
        file.insert(file.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin(), bytes.end());
    return file;
}

struct RealTimeCase {
    const char* what;
    Insertions insertions;  // into one data set at 0, a second at 60
};

const std::vector<RealTimeCase>& real_time_cases() {
    static const std::vector<RealTimeCase> cases = {
        {"before the first message", {{0, {0xFE, 0xFE}}}},
        {"a piece of the file and more before the first message", {{0, Bytes(70000, 0xFE)}}},
        {"between two", {{60, {0xF8}}}},
        {"inside the header", {{1, {0xF8}}, {63, {0xFE, 0xF8}}}},
        {"inside the data", {{30, {0xF8}}, {100, {0xFA, 0xFC, 0xFF}}}},
        {"before each end", {{59, {0xFE}}, {119, {0xF8}}}},
        {"after the last", {{120, {0xF8, 0xFE}}}},
        {"every kind everywhere",
         {{0, {0xF8}},
          {5, {0xF9}},
          {40, {0xFA}},
          {60, {0xFB}},
          {61, {0xFC}},
          {70, {0xFD}},
          {100, {0xFE}},
          {120, {0xFF}}}},
    };
    return cases;
}

TEST(SyxImport, RealTimeBytesAreDroppedWhereverTheyStand) {
    const Block one = block("ONE", 1), two = block("TWO", 2);
    const Bytes clean = joined({data_set(1, one), data_set(3, two)});
    for (const RealTimeCase& c : real_time_cases()) {
        SCOPED_TRACE(c.what);
        test::WorkFolder folder;
        folder.write("capture.syx", as_string(with_real_time(clean, c.insertions)));
        const test::RunResult r = run_tool(folder, {"import", "capture.syx", "NEW.tmb"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "NEW.tmb: 2 timbres added from capture.syx\n");  // and no problem
        EXPECT_EQ(folder.read("NEW.tmb"), record(typed("ONE"), one) + record(typed("TWO"), two));
    }
}

// The problems of a message are told at its place in the file, real-time
// bytes counted; its size is that of its own bytes.
TEST(SyxImport, AProblemAmongRealTimeBytesIsToldWhereItIsInTheFile) {
    const Block one = block("ONE", 1), two = block("TWO", 2);
    Bytes truncated = data_set(2, block("CUT", 5));
    truncated.resize(40);
    const Bytes file = with_real_time(joined({data_set(1, one), truncated, data_set(3, two)}),
                                      {{0, {0xFE}}, {60, {0xFE}}, {80, {0xF8}}});
    test::WorkFolder folder;
    folder.write("capture.syx", as_string(file));
    const test::RunResult r = run_tool(folder, {"import", "capture.syx", "NEW.tmb"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("capture.syx: message at byte 62: truncated: 40 bytes and then the status byte 0xF0"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(folder.read("NEW.tmb"), record(typed("ONE"), one) + record(typed("TWO"), two));
}

// send takes the one timbre of such a file: the module holds it afterwards.
TEST(SyxSend, RealTimeBytesAreDroppedWhereverTheyStand) {
    const Block one = block("ONE", 1);
    for (const RealTimeCase& c : real_time_cases()) {
        SCOPED_TRACE(c.what);
        Insertions within_one;
        for (const auto& insertion : c.insertions)
            if (insertion.first <= 60) within_one.push_back(insertion);
        if (within_one.empty()) continue;
        test::WorkFolder folder;
        folder.write("capture.syx", as_string(with_real_time(data_set(1, one), within_one)));
        const std::map<std::string, std::string> env = {{"QDL55_MIDI", "module"},
                                                        {"QDL55_MODULE_STATE", (folder / "state").string()}};
        const test::RunResult sent = run_tool(folder, {"send", "capture.syx", "3"}, env);
        EXPECT_EQ(sent.exit_code, 0) << sent.err;
        const test::RunResult read = run_tool(folder, {"read", "3", "-o", "back.syx"}, env);
        EXPECT_EQ(read.exit_code, 0) << read.err;
        EXPECT_EQ(folder.read("back.syx"), as_string(data_set(3, one)));
    }
}

}  // namespace
