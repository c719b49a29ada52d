// The soak: 10 000 seeded random keys over every key the program knows (File,
// Quit excluded) in each screen mode, with a library and tone files present,
// in 25 runs of 400 keys on the same work folder. After each run: no crash
// and no hang (it ends by itself within its time limit), every library file a
// whole number of records, and the fixed parts of the main screen (labels,
// menu bar, box frames) as on a fresh start, so no pop-up box left its mark.
#include <filesystem>
#include <random>
#include <sstream>

#include "tests/robustness/robustness.h"

namespace {

namespace fs = std::filesystem;

constexpr int runs = 25;
constexpr int keys_per_run = 400;
constexpr int seconds_per_run = 60;

// Every key token of the key scripts, as the script names or types it.
std::vector<std::string> every_key() {
    std::vector<std::string> keys = {"enter", "esc",  "backspace", "tab",    "space",     "up",
                                     "down",  "left", "right",     "pgup",   "pgdn",      "home",
                                     "end",   "ins",  "del",       "ctrl-c", "ctrl-break"};
    for (int f = 1; f <= 10; ++f) keys.push_back("f" + std::to_string(f));
    for (char c = 'a'; c <= 'z'; ++c) keys.push_back(std::string("alt-") + c);
    for (char c = '!'; c <= '~'; ++c) {
        if (c == '"' || c == '\\') keys.push_back(std::string("\"\\") + c + "\"");
        else if (c == '#' || c == '[' || c == ']') keys.push_back(std::string("\"") + c + "\"");
        else keys.push_back(std::string(1, c));
    }
    return keys;
}

// Half uniform, half the keys that open menus and boxes, walk fields and
// change values, and answers the prompts take (a library's name, a part, a
// card), so that the commands behind them run too.
std::string random_keys(std::mt19937& random, int count) {
    static const std::vector<std::string> all = every_key();
    static const std::vector<std::string> often = {
        "alt-f",       "alt-m",       "alt-t",      "alt-o", "n",     "l", "p", "v",    "e",    "o",  "s",
        "a",           "r",           "t",          "enter", "enter", "+", "-", "down", "pgdn", "f1", "\"demo\" enter",
        "\"1\" enter", "\"2\" enter", "\"0\" enter"};
    std::uniform_int_distribution<int> coin(0, 99);
    std::ostringstream script;
    std::string previous;
    for (int i = 0; i < count;) {
        const auto& pool = coin(random) < 50 ? often : all;
        std::string key = pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(random)];
        if (previous == "alt-f" && (key == "q" || key == "Q")) continue;  // Quit is not soaked
        script << key << ((++i % 20) ? ' ' : '\n');
        previous = key;
    }
    return script.str();
}

// Back out of whatever prompt, box or list a run ended in, look, and quit.
std::string ending() {
    std::string backout;
    for (int i = 0; i < 40; ++i) backout += "esc enter ";
    return backout + "\nsnap:after.png\n" + "alt-f q y\n" + backout + "alt-f q y\n";
}

struct Rect {
    int left, top, right, bottom;  // screen pixels, inclusive
};

// The fixed parts of the main screen, in design positions.
std::vector<Rect> fixed_parts(const probe::Mode& m) {
    struct Text {
        const char* text;
        int x, y;
    };
    // clang-format off
    static const Text texts[] = {
        {"File         Midi I/O         Tones         Options", 10, 3},
        {"Timbre Name:", 12, 40}, {"Tone                        Type:", 12, 55}, {"Timbre Level:", 12, 93},
        {"Velocity Sensitiv.:", 12, 108}, {"Ch. After. Sens.:", 200, 108}, {"Pitch Shift Coarse:", 12, 153},
        {"Bender Range Lower:", 12, 165}, {"Pitch Shift Fine:", 200, 165}, {"Chann. After Sens.:", 12, 180},
        {"Bender Range Upr:", 200, 180}, {"Auto Bend Depth   :", 12, 195}, {"Poly After Sens.:", 200, 195},
        {"Detune Depth      :", 12, 210}, {"Auto Bend Rate  :", 200, 210}, {"F1 = HELP", 52, 240},
        {"N = Name/Tone box", 200, 230}, {"L = Level box", 200, 245}, {"P = Pitch box", 200, 260},
        {"V = Vibrato box", 400, 230}, {"E = Envelope box", 400, 245}, {"QUODAL - Ver. 1.10", 490, 267},
        {"Waveform  :", 12, 285}, {"Rise Time     :", 300, 285}, {"Rate      :", 12, 300},
        {"Modul. Depth  :", 300, 300}, {"Depth     :", 12, 315}, {"Ch. After Sens:", 300, 315},
        {"Delay Time:", 12, 330}, {"Poly After Sens:", 300, 330},
    };
    // clang-format on
    std::vector<Rect> parts;
    for (const Text& t : texts)
        for (std::size_t i = 0; t.text[i]; ++i)
            if (t.text[i] != ' ') {
                const int x = m.x(t.x) + 8 * static_cast<int>(i), y = m.y(t.y);
                parts.push_back({x, y, x + 7, y + 7});
            }
    // The frames of the Name/Tone, Level, Pitch and Vibrato boxes, and the
    // Envelope box's sides below its title bar.
    static const Rect frames[] = {{3, 33, 380, 70}, {3, 86, 380, 123}, {3, 143, 380, 225}, {3, 279, 635, 345}};
    for (const Rect& f : frames) {
        const int l = m.x(f.left), t = m.y(f.top), r = m.x(f.right), b = m.y(f.bottom);
        parts.push_back({l, b, r, b});
        parts.push_back({l, t, l, b});
        parts.push_back({r, t, r, b});
    }
    parts.push_back({m.x(400), m.y(40), m.x(400), m.y(225)});
    parts.push_back({m.x(635), m.y(40), m.x(635), m.y(225)});
    parts.push_back({m.x(0), m.y(16), m.x(640) - 1, m.y(16)});  // under the menu bar
    return parts;
}

// The first fixed part that differs, or "" when all are as on a fresh start.
std::string first_difference(const test::Image& fresh, const test::Image& now, const probe::Mode& m) {
    if (fresh.width != now.width || fresh.height != now.height) return "the screen changed its size";
    for (const Rect& r : fixed_parts(m))
        for (int y = r.top; y <= std::min(r.bottom, now.height - 1); ++y)
            for (int x = r.left; x <= std::min(r.right, now.width - 1); ++x)
                if (fresh.at(x, y) != now.at(x, y))
                    return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                           probe::hex(now.at(x, y)) + ", " + probe::hex(fresh.at(x, y)) + " on a fresh start";
    return "";
}

test::RunResult run_limited(const test::WorkFolder& folder, const probe::Mode& m, const std::string& script) {
    return test::run_command(
        {"/usr/bin/timeout", "-s", "KILL", std::to_string(seconds_per_run), QDL55_BINARY},
        test::headless_settings(folder, (m.mono ? "" : "enter   # dismisses the logo\n") + script, m.video),
        folder.path());
}

class Soak : public ::testing::TestWithParam<probe::Mode> {};

TEST_P(Soak, TenThousandRandomKeys) {
    const probe::Mode m = GetParam();
    test::WorkFolder folder;
    if (!m.mono) folder.add_logo();
    folder.add_help_file();
    fs::copy_file(QDL55_DEMO_LIBRARY, folder / "DEMO.tmb");
    fs::copy_file(QDL55_TONE0_DAT, folder / "tone0.dat");
    fs::copy_file(QDL55_TONE0_DAT, folder / "tone1.dat");

    ASSERT_EQ(run_limited(folder, m, "snap:fresh.png alt-f q").exit_code, 0);
    const test::Image fresh = test::read_png((folder / "fresh.png").string());
    ASSERT_EQ(first_difference(fresh, fresh, m), "");

    std::mt19937 random(m.mono ? 55 : 110);
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1) + " of " + std::to_string(runs) + " in " + m.video);
        const std::string keys = random_keys(random, keys_per_run);
        fs::remove(folder / "after.png");
        const test::RunResult r = run_limited(folder, m, keys + ending());
        ASSERT_EQ(r.exit_code, 0) << "137: killed after " << seconds_per_run << " s, 124: still in a dialog\n"
                                  << r.err << "\nkeys:\n"
                                  << keys;
        for (const auto& entry : fs::directory_iterator(folder.path())) {
            if (entry.path().extension() != ".tmb" && entry.path().extension() != ".TMB") continue;
            EXPECT_EQ(fs::file_size(entry.path()) % 62, 0U) << entry.path().filename();
        }
        ASSERT_TRUE(folder.exists("after.png"));
        EXPECT_EQ(first_difference(fresh, test::read_png((folder / "after.png").string()), m), "") << "keys:\n" << keys;
    }
}

INSTANTIATE_TEST_SUITE_P(BothModes, Soak, ::testing::Values(probe::colour, probe::mono),
                         [](const ::testing::TestParamInfo<probe::Mode>& p) { return std::string(p.param.video); });

}  // namespace
