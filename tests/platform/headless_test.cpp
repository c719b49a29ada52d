// The headless PC seen from outside: a probe program started with a key script.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/support/harness.h"
#include "tests/support/png_image.h"

namespace {

test::RunResult run_probe(const test::WorkFolder& folder, const std::string& script, const std::string& video = "vga",
                          const std::map<std::string, std::string>& env = {}) {
    test::RunOptions options;
    options.program = QDL55_KEYBOARD_PROBE;
    options.video = video;
    options.env = env;
    return test::run_headless(folder, script, options);
}

std::string lines(const std::vector<std::string>& text) {
    std::string out;
    for (const std::string& line : text) out += line + "\n";
    return out;
}

// --- Keys -----------------------------------------------------------------------

struct KeyCase {
    const char* name;
    std::string script;
    std::vector<std::string> output;  // after "ready"
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyHandling : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyHandling, ProgramSeesTheKeysItShould) {
    const KeyCase& c = GetParam();
    test::WorkFolder folder;
    const test::RunResult r = run_probe(folder, c.script + "\nq\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> expected = {"ready"};
    expected.insert(expected.end(), c.output.begin(), c.output.end());
    expected.push_back("key 1071");
    EXPECT_EQ(r.out, lines(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, KeyHandling,
    testing::Values(
        KeyCase{"in_order_with_their_codes",
                "a P enter f1 alt-x ctrl-c up \"z.\"",
                {"key 1E61", "key 1950", "key 1C0D", "key 3B00", "key 2D00", "key 2E03", "key 4800", "key 2C7A",
                 "key 342E"}},
        KeyCase{"burst_keys_wait_in_the_buffer", "[a e g]", {"key 1E61", "key 1265", "key 2267"}},
        // The flush empties what the burst left: e is lost, the script goes on with g.
        KeyCase{"flush_drops_the_rest_of_a_burst", "[a f e] g", {"key 1E61", "key 2166", "flushed", "key 2267"}},
        KeyCase{"flush_takes_nothing_from_the_script", "f e g", {"key 2166", "flushed", "key 1265", "key 2267"}},
        // A held + raises the value by one: the burst's other presses are flushed.
        KeyCase{"held_plus_counts_once", "l [+ + + +] enter", {"key 266C", "key 0D2B", "flushed", "key 1C0D"}},
        KeyCase{"read_char_splits_extended_keys",
                "c f1 c up c a b",
                {"key 2E63", "chars 00 3B", "key 2E63", "chars 00 48", "key 2E63", "chars 61 62"}},
        KeyCase{
            "pending_scan_code_is_not_seen_by_read_key", "p f2 x", {"key 1970", "char 00 then key 2D78 then char 3C"}},
        KeyCase{"take_without_waiting_gets_the_next_script_key", "t z", {"key 1474", "took 2C7A"}}),
    [](const testing::TestParamInfo<KeyCase>& case_info) { return std::string(case_info.param.name); });

TEST(ScriptEnd, WaitingForAKeyAfterTheLastEndsWith124) {
    test::WorkFolder folder;
    const test::RunResult r = run_probe(folder, "a\n");
    EXPECT_EQ(r.exit_code, 124);
    EXPECT_EQ(r.out, "ready\nkey 1E61\n");
    EXPECT_NE(r.err.find("key script ended"), std::string::npos) << r.err;
}

TEST(ScriptEnd, ASnapAtTheEndStillRunsBeforeTheEnd) {
    test::WorkFolder folder;
    const test::RunResult r = run_probe(folder, "d snap:last.png\n");
    EXPECT_EQ(r.exit_code, 124);
    ASSERT_TRUE(folder.exists("last.png")) << r.err;
    EXPECT_EQ(test::read_png((folder / "last.png").string()).at(15, 5), test::rgb::brown);
}

TEST(ScriptEnd, TakingWithoutWaitingAfterTheLastFindsNothing) {
    test::WorkFolder folder;
    const test::RunResult r = run_probe(folder, "t\n");
    EXPECT_EQ(r.exit_code, 124);
    EXPECT_EQ(r.out, "ready\nkey 1474\ntook nothing\n");
    EXPECT_NE(r.err.find("key script ended"), std::string::npos) << r.err;
}

// --- Refusals before the program starts --------------------------------------------

TEST(BadScript, IsReportedWithItsLineAndTheProgramNeverStarts) {
    test::WorkFolder folder;
    const test::RunResult r = run_probe(folder, "a\n# fine so far\nf11 q\n");
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("line 3"), std::string::npos) << r.err;
}

TEST(BadScript, AnUnreadableScriptIsRefused) {
    test::WorkFolder folder;
    for (const std::string& path : {(folder / "missing.txt").string(), folder.path().string()}) {
        SCOPED_TRACE(path);
        const test::RunResult r = test::run_command(
            {QDL55_KEYBOARD_PROBE}, {{"QDL55_SCREEN", "headless"}, {"QDL55_KEYS", path}}, folder.path());
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("key script"), std::string::npos) << r.err;
    }
}

struct SettingCase {
    const char* name;
    std::map<std::string, std::string> env;
    const char* named_in_message;
};

void PrintTo(const SettingCase& c, std::ostream* os) { *os << c.name; }

class BadSetting : public testing::TestWithParam<SettingCase> {};

TEST_P(BadSetting, EndsWithCode2AndAClearMessage) {
    const SettingCase& c = GetParam();
    test::WorkFolder folder;
    folder.write("keys.txt", "q\n");
    const test::RunResult r = test::run_command({QDL55_KEYBOARD_PROBE}, c.env, folder.path());
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.named_in_message), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, BadSetting,
    testing::Values(SettingCase{"headless_without_keys", {{"QDL55_SCREEN", "headless"}}, "QDL55_KEYS"},
                    SettingCase{"unknown_video",
                                {{"QDL55_SCREEN", "headless"}, {"QDL55_KEYS", "keys.txt"}, {"QDL55_VIDEO", "mda"}},
                                "QDL55_VIDEO=mda"},
                    SettingCase{
                        "unknown_screen", {{"QDL55_SCREEN", "tty"}, {"QDL55_KEYS", "keys.txt"}}, "QDL55_SCREEN=tty"}),
    [](const testing::TestParamInfo<SettingCase>& case_info) { return std::string(case_info.param.name); });

// --- Speaker ----------------------------------------------------------------------

TEST(SoundLog, EachToneIsAppendedAsOneLine) {
    test::WorkFolder folder;
    folder.write("sound.log", "earlier 1 Hz 1 ms\n");
    const test::RunResult r = run_probe(folder, "b q", "vga", {{"QDL55_SOUND_LOG", (folder / "sound.log").string()}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(test::read_lines(folder / "sound.log"),
              (std::vector<std::string>{"earlier 1 Hz 1 ms", "3000 Hz 500 ms", "1000 Hz 300 ms"}));
}

// --- Snapshots --------------------------------------------------------------------

struct PngHeader {
    int bit_depth = 0;
    int colour_type = 0;
};

PngHeader png_header(const std::filesystem::path& path) {
    const std::string bytes = test::file_bytes(path);
    PngHeader h;
    if (bytes.size() > 25 && bytes.compare(12, 4, "IHDR") == 0) {
        h.bit_depth = static_cast<unsigned char>(bytes[24]);
        h.colour_type = static_cast<unsigned char>(bytes[25]);
    }
    return h;
}

// The squares drawn on 'd' lie at x 0-9, 10-19, 20-29 of rows 0-9.
TEST(Snapshot, ShowsTheScreenAsItIsWhenTheSnapIsReached) {
    test::WorkFolder folder;
    const test::RunResult r = run_probe(folder, "snap:before.png d snap:after.png q");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (const char* name : {"before.png", "after.png"}) {
        const PngHeader h = png_header(folder / name);
        EXPECT_EQ(h.colour_type, 2) << name << " is not RGB";
        EXPECT_EQ(h.bit_depth, 8) << name;
    }
    const test::Image before = test::read_png((folder / "before.png").string());
    ASSERT_EQ(before.width, 640);
    ASSERT_EQ(before.height, 350);
    EXPECT_TRUE(std::all_of(before.rgb.begin(), before.rgb.end(), [](uint32_t c) { return c == test::rgb::black; }));

    const test::Image after = test::read_png((folder / "after.png").string());
    ASSERT_EQ(after.width, 640);
    ASSERT_EQ(after.height, 350);
    for (int y = 0; y < after.height; ++y)
        for (int x = 0; x < after.width; ++x) {
            uint32_t expected = test::rgb::black;
            if (y <= 9 && x <= 9) expected = test::rgb::blue;
            else if (y <= 9 && x <= 19) expected = test::rgb::brown;
            else if (y <= 9 && x <= 29) expected = test::rgb::dark_grey;
            ASSERT_EQ(after.at(x, y), expected) << "at " << x << "," << y;
        }
}

TEST(Snapshot, HerculesIsBlackAndWhiteAtItsOwnSize) {
    test::WorkFolder folder;
    const test::RunResult r = run_probe(folder, "d snap:mono.png q", "hercules");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const test::Image mono = test::read_png((folder / "mono.png").string());
    ASSERT_EQ(mono.width, 720);
    ASSERT_EQ(mono.height, 348);
    for (int y = 0; y < mono.height; ++y)
        for (int x = 0; x < mono.width; ++x) {
            const uint32_t expected = (y <= 9 && x <= 29) ? test::rgb::white : test::rgb::black;
            ASSERT_EQ(mono.at(x, y), expected) << "at " << x << "," << y;
        }
}

}  // namespace
