// dupes over small libraries made for each case, and --near against every
// pair of records compared one by one: through the tool, and the search
// itself each way it can go; its progress line on a terminal.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <numeric>
#include <random>
#include <sstream>

#include "cli/dupes.h"
#include "tests/tool/tool_fixture.h"

namespace {

using namespace tool_test;

Block changed(Block b, std::initializer_list<std::pair<std::size_t, uint8_t>> changes) {
    for (const auto& [at, value] : changes) b[at] = value;
    return b;
}

constexpr std::size_t level = 26, detune = 41, vibrato_rate = 42;

// A: the piano under two names and two own names; a brighter one a level
// apart; one two more parameters from that; an organ. B: the organ again, and
// something else.
const Block piano = block("PIANO", 1), organ = block("ORGAN", 2);
const Block bright = changed(piano, {{level, 127}});
const Block far = changed(bright, {{detune, 14}, {vibrato_rate, 63}});
const std::string lib_a = record(typed("PIANO"), piano) + record(typed("ORGAN"), organ) +
                          record(typed("PIANO 2"), changed(block("OTHER NAME", 1), {})) +
                          record(typed("BRIGHT"), bright) + record("FAR", far);
const std::string lib_b = record("ORGAN COPY", organ) + record(typed("ELSE"), block("ELSE", 40));

TEST(Dupes, GroupsTheSameSoundWhateverItsName) {
    ASSERT_NE(piano, block("OTHER NAME", 1));  // the own names differ, the sound does not
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int exit_code;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"one library", {"A.tmb"}, 1, "A.tmb:1 PIANO\nA.tmb:3 PIANO 2\n"},
        {"two libraries",
         {"A.tmb", "B.tmb"},
         1,
         "A.tmb:1 PIANO\nA.tmb:3 PIANO 2\n\nA.tmb:2 ORGAN\nB.tmb:1 ORGAN COPY\n"},
        {"none", {"B.tmb"}, 0, ""},
        {"the same library twice",
         {"B.tmb", "B.tmb"},
         1,
         "B.tmb:1 ORGAN COPY\nB.tmb:1 ORGAN COPY\n\nB.tmb:2 ELSE\nB.tmb:2 ELSE\n"},
        {"near 0 is exact", {"A.tmb", "--near", "0"}, 1, "A.tmb:1 PIANO\nA.tmb:3 PIANO 2\n"},
        {"near 1", {"--near", "1", "A.tmb"}, 1, "A.tmb:1 PIANO\nA.tmb:3 PIANO 2\nA.tmb:4 BRIGHT\n  differ in: level\n"},
        // FAR is three parameters from PIANO but two from BRIGHT: the chain joins them.
        {"near 2",
         {"--near", "2", "A.tmb"},
         1,
         "A.tmb:1 PIANO\nA.tmb:3 PIANO 2\nA.tmb:4 BRIGHT\nA.tmb:5 FAR\n  differ in: level, detune_depth, "
         "vibrato_rate\n"},
        // All but the two pitch shifts differ.
        {"near all",
         {"--near", "26", "B.tmb"},
         1,
         "B.tmb:1 ORGAN COPY\nB.tmb:2 ELSE\n  differ in: tone_card, tone_number, level, velocity_sens, "
         "level_after_sens, bender_lower, bender_upper, pitch_channel_after, pitch_poly_after, auto_bend_depth, "
         "auto_bend_rate, detune_depth, vibrato_waveform, vibrato_rise, vibrato_rate, vibrato_mod_depth, "
         "vibrato_depth, vibrato_channel_after, vibrato_delay, vibrato_poly_after, env_attack, env_decay, "
         "env_sustain, env_release\n"},
        {"one short of all that differ", {"--near", "23", "B.tmb"}, 0, ""},
        {"json",
         {"--json", "A.tmb", "B.tmb", "--near", "1"},
         1,
         "[\n  {\"records\": [\n"
         "    {\"library\": \"A.tmb\", \"index\": 1, \"entry_name\": \"PIANO\", \"entry_name_bytes\": "
         "[80, 73, 65, 78, 79, 32, 32, 32, 32, 32, 0, 0]},\n"
         "    {\"library\": \"A.tmb\", \"index\": 3, \"entry_name\": \"PIANO 2\", \"entry_name_bytes\": "
         "[80, 73, 65, 78, 79, 32, 50, 32, 32, 32, 0, 0]},\n"
         "    {\"library\": \"A.tmb\", \"index\": 4, \"entry_name\": \"BRIGHT\", \"entry_name_bytes\": "
         "[66, 82, 73, 71, 72, 84, 32, 32, 32, 32, 0, 0]}],\n"
         "   \"differ_in\": [\"level\"]},\n"
         "  {\"records\": [\n"
         "    {\"library\": \"A.tmb\", \"index\": 2, \"entry_name\": \"ORGAN\", \"entry_name_bytes\": "
         "[79, 82, 71, 65, 78, 32, 32, 32, 32, 32, 0, 0]},\n"
         "    {\"library\": \"B.tmb\", \"index\": 1, \"entry_name\": \"ORGAN COPY\", \"entry_name_bytes\": "
         "[79, 82, 71, 65, 78, 32, 67, 79, 80, 89, 0, 0]}],\n"
         "   \"differ_in\": []}\n]\n"},
        {"json, none", {"--json", "B.tmb"}, 0, "[]\n"},
        {"an empty library", {"E.tmb"}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::WorkFolder folder;
        folder.write("A.tmb", lib_a);
        folder.write("B.tmb", lib_b);
        folder.write("E.tmb", "");
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "dupes");
        const test::RunResult r = run_tool(folder, args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, c.out);
    }
}

TEST(Dupes, ABadCommandLineIsExitCode2) {
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{}, 2, "qdl55tool dupes: at least one library expected\n"},
        {{"A.tmb", "--near", "27"},
         2,
         "qdl55tool dupes: the number of parameters (--near) must be a number from 0 "
         "to 26, not \"27\"\n"},
        {{"A.tmb", "--near"}, 2, "qdl55tool dupes: --near needs a value\n"},
        {{"A.tmb", "--exact"}, 2, "qdl55tool dupes: unknown option --exact\n"},
        {{"-", "-"}, 2, "qdl55tool dupes: only one of the libraries can be standard input\n"},
        {{"A.tmb", "GONE.tmb"}, 1, "qdl55tool: GONE.tmb: cannot open: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        test::WorkFolder folder;
        folder.write("A.tmb", lib_a);
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "dupes");
        const test::RunResult r = run_tool(folder, args);
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.err);
    }
}

// Many records a few random changes from a handful of sounds: the groups the
// tool finds are those that joining every pair within K gives.
TEST(Dupes, NearFindsWhatComparingEveryPairFinds) {
    constexpr std::size_t count = 300, first = 24;
    uint32_t random = 12345;
    auto next = [&](uint32_t below) {
        random = random * 1103515245 + 12345;
        return (random >> 16) % below;
    };
    std::vector<Block> blocks;
    std::string lib;
    for (std::size_t i = 0; i < count; ++i) {
        Block b = block("B", static_cast<uint8_t>(next(6)));
        for (uint32_t c = next(5); c > 0; --c) b[first + next(26)] = static_cast<uint8_t>(next(3));
        blocks.push_back(b);
        lib += record(typed("N" + std::to_string(i + 1)), b);
    }
    test::WorkFolder folder;
    folder.write("L.tmb", lib);
    for (const std::size_t near : {1, 2, 4}) {
        SCOPED_TRACE(near);
        std::vector<std::size_t> parent(count);
        std::iota(parent.begin(), parent.end(), 0);
        auto find = [&](std::size_t x) {
            while (parent[x] != x) x = parent[x];
            return x;
        };
        for (std::size_t i = 0; i < count; ++i)
            for (std::size_t j = i + 1; j < count; ++j) {
                std::size_t d = 0;
                for (std::size_t k = first; k < 50; ++k) d += blocks[i][k] != blocks[j][k];
                if (d <= near) parent[std::max(find(i), find(j))] = std::min(find(i), find(j));
            }
        // Each group's records, by its first one; groups of one are none.
        std::map<std::size_t, std::vector<std::size_t>> groups;
        for (std::size_t i = 0; i < count; ++i) groups[find(i)].push_back(i);
        std::string expected;
        for (const auto& [root, members] : groups) {
            if (members.size() < 2) continue;
            if (!expected.empty()) expected += "\n";
            for (const std::size_t m : members)
                expected += "L.tmb:" + std::to_string(m + 1) + " N" + std::to_string(m + 1) + "\n";
        }
        ASSERT_FALSE(expected.empty());
        const test::RunResult r = run_tool(folder, {"dupes", "L.tmb", "--near", std::to_string(near)});
        EXPECT_EQ(r.exit_code, 1) << r.err;
        // The lines that name parameters are left out of the comparison.
        std::string records;
        std::stringstream lines(r.out);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("  differ in: ", 0) != 0) records += line + "\n";
        EXPECT_EQ(records, expected);
    }
}

using cli::DupesSound;

uint64_t pairs_of(std::size_t n) { return static_cast<uint64_t>(n) * (n - 1) / 2; }

class Random {
public:
    explicit Random(uint32_t seed) : state_(seed) {}
    uint8_t below(uint32_t n) {
        state_ = state_ * 1103515245 + 12345;
        return static_cast<uint8_t>((state_ >> 16) % n);
    }

private:
    uint32_t state_;
};

std::vector<DupesSound> at_random(Random& r, std::size_t count, uint32_t values) {
    std::vector<DupesSound> sounds(count);
    for (DupesSound& s : sounds)
        for (uint8_t& b : s) b = r.below(values);
    return sounds;
}

// Each a few bytes changed (below values) from one of bases, taken in turn.
std::vector<DupesSound> variations(Random& r, const std::vector<DupesSound>& bases, std::size_t count,
                                   uint32_t most_changes, uint32_t values) {
    std::vector<DupesSound> sounds;
    for (std::size_t i = 0; i < count; ++i) {
        DupesSound s = bases[i % bases.size()];
        for (uint32_t c = r.below(most_changes + 1); c > 0; --c) s[r.below(26)] = r.below(values);
        sounds.push_back(s);
    }
    return sounds;
}

// Polynomials of degree below 6 modulo 29 at 0 to 25: two agree on at most
// five bytes, yet many pairs share each single byte.
std::vector<DupesSound> polynomials(Random& r, std::size_t count) {
    std::vector<DupesSound> sounds(count);
    for (DupesSound& s : sounds) {
        std::array<uint32_t, 6> c;
        for (uint32_t& x : c) x = r.below(29);
        for (uint32_t x = 0; x < 26; ++x) {
            uint32_t v = 0;
            for (std::size_t k = c.size(); k-- > 0;) v = (v * x + c[k]) % 29;
            s[x] = static_cast<uint8_t>(v);
        }
    }
    return sounds;
}

// Sounds two bytes away from base, which is none of them: within one byte of
// each other only with the same two bytes changed and one of them alike.
std::vector<DupesSound> two_changed(Random& r, const DupesSound& base, std::size_t count) {
    std::vector<DupesSound> sounds(count, base);
    for (DupesSound& s : sounds) {
        const uint8_t p = r.below(26), q = r.below(25);
        s[p] = static_cast<uint8_t>(base[p] + 1 + r.below(15));
        s[q < p ? q : q + 1] = static_cast<uint8_t>(base[q < p ? q : q + 1] + 1 + r.below(15));
    }
    return sounds;
}

// Sounds that differ from base in their first four bytes alone.
std::vector<DupesSound> four_vary(Random& r, const DupesSound& base, std::size_t count) {
    std::vector<DupesSound> sounds(count, base);
    for (DupesSound& s : sounds)
        for (std::size_t k = 0; k < 4; ++k) s[k] = r.below(6);
    return sounds;
}

std::vector<DupesSound> joined(std::vector<DupesSound> a, const std::vector<DupesSound>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What the search must find: every pair compared byte by byte, each sound
// named by the first of its set.
std::vector<std::size_t> first_of_every_pair(const std::vector<DupesSound>& sounds, std::size_t near) {
    std::vector<std::size_t> parent(sounds.size());
    std::iota(parent.begin(), parent.end(), 0);
    auto find = [&](std::size_t x) {
        while (parent[x] != x) x = parent[x] = parent[parent[x]];
        return x;
    };
    for (std::size_t i = 0; i < sounds.size(); ++i)
        for (std::size_t j = i + 1; j < sounds.size(); ++j) {
            std::size_t d = 0;
            for (std::size_t k = 0; k < 26 && d <= near; ++k) d += sounds[i][k] != sounds[j][k];
            if (d > near) continue;
            const std::size_t a = find(i), b = find(j);
            parent[std::max(a, b)] = std::min(a, b);
        }
    std::vector<std::size_t> first(sounds.size());
    for (std::size_t i = 0; i < sounds.size(); ++i) first[i] = find(i);
    return first;
}

// Every pair, the block search at every step, and the cheaper of the two as
// the tool chooses, with the widest vectors and with 16 bytes: the same sets
// as comparing every pair one by one. The search the tool chooses never
// plans or compares more pairs than every pair, compares every pair where the
// blocks' runs hold more (sounds made to defeat the block search), and takes
// the block search where it pays.
TEST(Dupes, EachNearSearchFindsTheSetsOfEveryPair) {
    enum class Plan { blocks, every_pair, either };  // what the cheaper search takes
    struct Case {
        const char* what;
        std::vector<DupesSound> sounds;
        std::vector<std::size_t> nears;
        Plan plan;
    };
    Random r(1989);
    const std::vector<DupesSound> some = at_random(r, 300, 16), poly = polynomials(r, 600);
    const std::vector<Case> cases = {
        {"random sounds and copies a few bytes from them",
         joined(at_random(r, 2000, 16), variations(r, some, 300, 3, 16)),
         {1, 2},
         Plan::blocks},
        // Each block's runs are searched again: every pair of a run over the
        // bytes outside the block.
        {"two bytes changed from one sound", two_changed(r, some[1], 2400), {1}, Plan::blocks},
        {"variations of one sound, most sharing most blocks",
         joined(variations(r, {DupesSound{}}, 3000, 2, 16), at_random(r, 30, 16)),
         {3},
         Plan::every_pair},
        {"polynomials and copies a byte or two from some",
         joined(poly, variations(r, poly, 60, 2, 29)),
         {19, 20, 21},
         Plan::either},
        {"three values a byte", at_random(r, 1200, 3), {6, 9}, Plan::either},
        {"four bytes vary, the rest the same", four_vary(r, some[0], 500), {1, 3, 4}, Plan::either},
        {"copies among them", joined(some, some), {1, 25, 26}, Plan::either},
    };
    for (const Case& c : cases) {
        for (const std::size_t near : c.nears) {
            SCOPED_TRACE(std::string(c.what) + ", near " + std::to_string(near));
            const std::vector<std::size_t> expected = first_of_every_pair(c.sounds, near);
            std::map<std::pair<cli::NearSearch, bool>, cli::NearSets> found;
            for (const cli::NearSearch search :
                 {cli::NearSearch::cheaper, cli::NearSearch::every_pair, cli::NearSearch::blocks})
                for (const bool widest : {true, false}) {
                    SCOPED_TRACE(widest ? "widest vectors" : "16 bytes");
                    cli::NearSets& f = found[{search, widest}] = cli::near_sets(c.sounds, near, {search, widest, {}});
                    EXPECT_EQ(f.first_of, expected) << "search " << static_cast<int>(search);
                }
            const uint64_t every = pairs_of(c.sounds.size());
            const cli::NearSets& chosen = found[{cli::NearSearch::cheaper, true}];
            EXPECT_LE(chosen.compared, chosen.planned);
            EXPECT_LE(chosen.planned, every);
            if (c.plan == Plan::blocks) {
                EXPECT_LT(chosen.planned, every / 4);
            } else if (c.plan == Plan::every_pair) {
                EXPECT_EQ(chosen.planned, every);
            }
        }
    }
}

struct TerminalRun {
    int exit_code = -1;
    std::string out;       // standard output, through a file
    std::string terminal;  // what standard error, a pseudo-terminal, was sent
};

// The tool with a pseudo-terminal as its standard error, in raw mode so that
// the bytes come as written.
TerminalRun run_tool_on_terminal(const test::WorkFolder& folder, std::vector<std::string> args) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) throw std::runtime_error("no pseudo-terminal");
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios mode{};
    if (terminal < 0 || tcgetattr(terminal, &mode) != 0) throw std::runtime_error("no pseudo-terminal");
    cfmakeraw(&mode);
    tcsetattr(terminal, TCSANOW, &mode);

    args.insert(args.begin(), QDL55_TOOL_BINARY);
    std::vector<char*> argp;
    for (std::string& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);
    std::vector<std::string> vars = test::child_environment({});
    std::vector<char*> envp;
    for (std::string& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    const std::string out_path = (folder / ".stdout").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, terminal, 2);
    posix_spawn_file_actions_addchdir_np(&actions, folder.path().c_str());
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(terminal);  // the tool holds the only other end: reading ends when it does
    if (rc != 0) throw std::runtime_error("cannot start the tool");
    TerminalRun r;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) r.terminal.append(buffer, static_cast<std::size_t>(n));
        if (n == 0 || (n < 0 && errno != EINTR)) break;
    }
    close(master);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = folder.read(".stdout");
    return r;
}

// 64 000 sounds two bytes each from one sound, all within four bytes of each
// other and no block search suits them: every pair is planned, 2 047 968 000
// of them, yet the first member compared joins them all and the search ends.
std::string many_pairs_library() {
    const Block base = block("V", 3);
    std::string lib;
    std::size_t count = 0;
    for (std::size_t p = 24; p < 50 && count < 64'000; ++p)
        for (std::size_t q = p + 1; q < 50 && count < 64'000; ++q)
            for (uint8_t a = 1; a < 16 && count < 64'000; ++a)
                for (uint8_t b = 1; b < 16 && count < 64'000; ++b) {
                    lib +=
                        record("V" + std::to_string(++count), changed(base, {{p, static_cast<uint8_t>(base[p] ^ a)},
                                                                             {q, static_cast<uint8_t>(base[q] ^ b)}}));
                }
    return lib;
}

// The progress line shows on a terminal where the search plans so many pairs
// that it takes a second or more; known from the count, before the first
// comparison, so that these cases do not depend on the machine's speed. Its
// frames are drawn over each other, and it is wiped at the end.
TEST(Dupes, ShowsItsProgressOnATerminalForManyPairs) {
    test::WorkFolder folder;
    folder.write("L.tmb", many_pairs_library());
    folder.write("A.tmb", lib_a);
    const std::vector<std::string> many = {"dupes", "L.tmb", "--near", "4"};

    const TerminalRun shown = run_tool_on_terminal(folder, many);
    EXPECT_EQ(shown.exit_code, 1);
    EXPECT_EQ(shown.out.substr(0, shown.out.find('\n') + 1), "L.tmb:1 V1\n");
    EXPECT_EQ(std::count(shown.out.begin(), shown.out.end(), '\n'), 64'001);  // and the parameters that differ
    // "\r" frame, "\r" frame ..., "\r" spaces "\r".
    std::vector<std::string> parts;
    std::stringstream in(shown.terminal);
    for (std::string part; std::getline(in, part, '\r');) parts.push_back(part);
    ASSERT_GE(parts.size(), 3u) << shown.terminal;
    ASSERT_EQ(shown.terminal.back(), '\r') << shown.terminal;
    EXPECT_EQ(parts.front(), "");
    const std::string& wipe = parts.back();
    EXPECT_EQ(wipe, std::string(wipe.size(), ' '));
    const std::string before = "qdl55tool dupes: ", after = "% of 2047968000 pairs compared";
    EXPECT_EQ(parts[1], before + "0" + after);
    int last = 0;
    for (std::size_t f = 1; f + 1 < parts.size(); ++f) {
        SCOPED_TRACE(parts[f]);
        ASSERT_EQ(parts[f].substr(0, before.size()), before);
        const std::size_t digits = parts[f].find('%');
        ASSERT_NE(digits, std::string::npos);
        EXPECT_EQ(parts[f].substr(digits), after);
        const int percent = std::stoi(parts[f].substr(before.size(), digits - before.size()));
        EXPECT_GE(percent, last);
        EXPECT_LE(percent, 100);
        EXPECT_LE(parts[f].size(), wipe.size());
        last = percent;
    }

    // Nothing where the search is small, with -q, and where standard error is
    // no terminal.
    const std::vector<std::vector<std::string>> quiet = {{"dupes", "A.tmb", "--near", "2"},
                                                         {"-q", "dupes", "L.tmb", "--near", "4"}};
    for (const std::vector<std::string>& args : quiet) {
        const TerminalRun r = run_tool_on_terminal(folder, args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.terminal, "") << args[1];
    }
    const test::RunResult in_file = run_tool(folder, many);
    EXPECT_EQ(in_file.exit_code, 1);
    EXPECT_EQ(in_file.err, "");
    EXPECT_EQ(in_file.out, shown.out);
}

}  // namespace

namespace {

// So many records that reading and sorting them takes about a second show
// the line from the start, however few pairs the search then plans; one
// record fewer shows none.
TEST(Dupes, ShowsItsProgressOnATerminalForManyRecords) {
    test::WorkFolder folder;
    const std::string two = record("A", block("A", 1)) + record("B", block("B", 2));
    std::string many;
    many.reserve(500'000 * 62);
    for (int i = 0; i < 250'000; ++i) many += two;
    folder.write("L.tmb", many);
    folder.write("S.tmb", many.substr(62));
    const TerminalRun shown = run_tool_on_terminal(folder, {"dupes", "L.tmb", "--near", "1"});
    EXPECT_EQ(shown.exit_code, 1);
    std::vector<std::string> parts;
    std::stringstream in(shown.terminal);
    for (std::string part; std::getline(in, part, '\r');) parts.push_back(part);
    ASSERT_GE(parts.size(), 3u) << shown.terminal;
    EXPECT_EQ(parts[1], "qdl55tool dupes: sorting 500000 records");
    EXPECT_EQ(parts.back(), std::string(parts.back().size(), ' '));
    const TerminalRun fewer = run_tool_on_terminal(folder, {"dupes", "S.tmb", "--near", "1"});
    EXPECT_EQ(fewer.exit_code, 1);
    EXPECT_EQ(fewer.terminal, "");
}

// Beyond --near 8 a search that plans more pairs than a few seconds compare is
// refused before it compares any, naming the limit; the same sounds are
// searched at --near 8, and a smaller library at the same --near. The count
// is known before the first comparison, so this does not depend on the
// machine's speed.
TEST(Dupes, BeyondNearEightASearchOfTooManyPairsIsRefused) {
    // 100 000 sounds of random bytes below 16: no block search helps at --near
    // 20, so every pair is planned, 4 999 950 000 of them.
    auto random_library = [](int count) {
        std::mt19937 random(27);
        std::string lib;
        for (int i = 0; i < count; ++i) {
            Block b = block("R", 0);
            for (std::size_t k = 24; k < 50; ++k) b[k] = static_cast<uint8_t>(random() % 16);
            lib += record("R" + std::to_string(i), b);
        }
        return lib;
    };
    test::WorkFolder folder;
    folder.write("L.tmb", random_library(100'000));
    folder.write("S.tmb", random_library(1'000));
    const test::RunResult refused = run_tool(folder, {"dupes", "L.tmb", "--near", "20"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err,
              "qdl55tool: --near 20 would compare 4999950000 pairs of sounds here; beyond --near 8 at most "
              "4000000000 are compared (a few seconds): give a smaller --near, or fewer records\n");
    const test::RunResult eight = run_tool(folder, {"dupes", "L.tmb", "--near", "8"});
    EXPECT_EQ(eight.err, "");
    EXPECT_EQ(eight.exit_code, 0);  // no two such sounds share 18 bytes
    EXPECT_EQ(eight.out, "");
    const test::RunResult small = run_tool(folder, {"dupes", "S.tmb", "--near", "20"});
    EXPECT_EQ(small.err, "");
    EXPECT_EQ(small.exit_code, 1);  // at 20 of 26, such sounds are near
}

}  // namespace
