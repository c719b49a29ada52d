// vary and blend: new timbres inside the editor's limits, the same for the same seed.
#include <set>

#include "cli/variation.h"
#include "tests/tool/tool_fixture.h"

namespace {

using namespace tool_test;

struct Limits {
    std::size_t position;
    int min, max;
};
// The editor's limits of the fields that vary and blend change.
const std::vector<Limits> limits = {
    {26, 0, 127},  {27, 1, 15}, {28, 1, 15}, {29, 1, 15}, {30, 1, 15}, {31, 1, 15}, {32, 1, 15}, {33, 8, 56},
    {34, 14, 114}, {35, 0, 15}, {36, 0, 12}, {37, 0, 27}, {38, 0, 27}, {39, 0, 27}, {40, 0, 15}, {41, 0, 15},
    {42, 0, 63},   {43, 0, 10}, {44, 0, 15}, {45, 0, 15}, {46, 0, 15}, {47, 0, 15}, {48, 0, 15}, {49, 0, 15},
};

uint8_t byte_of(const std::string& library, std::size_t k, std::size_t position) {
    return static_cast<uint8_t>(data_of(library, k)[position]);
}

// Every field at its lower limit, or at its upper one: where clamping is needed.
Block at_limits(bool upper) {
    Block b = block("EDGE", 3);
    for (const Limits& l : limits) b[l.position] = static_cast<uint8_t>(upper ? l.max : l.min);
    return b;
}

TEST(Generator, FollowsTheSplitMix64Sequence) {
    cli::Generator g{0};
    EXPECT_EQ(g.next(), 0xE220A8397B1DCDAFULL);
    EXPECT_EQ(g.next(), 0x6E789E6AA1B965F4ULL);
    EXPECT_EQ(g.next(), 0x06C45D188009454FULL);
    // Every number below the count comes up, and none past it.
    std::set<uint64_t> seen;
    for (int i = 0; i < 1000; ++i) seen.insert(cli::draw_below(g, 7));
    EXPECT_EQ(seen, (std::set<uint64_t>{0, 1, 2, 3, 4, 5, 6}));
}

TEST(Vary, EveryFieldStaysInsideItsLimitsOverManySeeds) {
    test::WorkFolder folder;
    folder.write("A.tmb", record(typed("LOW"), at_limits(false)) + record(typed("HIGH"), at_limits(true)));
    std::vector<bool> moved(limits.size(), false);
    for (const char* n : {"1", "2"}) {
        for (int seed = 0; seed < 10; ++seed) {
            SCOPED_TRACE(std::string("record ") + n + " seed " + std::to_string(seed));
            const test::RunResult r = run_tool(folder, {"vary", "A.tmb", n, "--count", "160", "--amount", "100",
                                                        "--seed", std::to_string(seed), "-o", "V.tmb", "--force"});
            ASSERT_EQ(r.exit_code, 0) << r.err;
            const std::string v = folder.read("V.tmb");
            ASSERT_EQ(v.size(), 160U * 62);
            const std::string source = data_of(folder.read("A.tmb"), n[0] == '1' ? 0 : 1);
            for (std::size_t k = 0; k < 160; ++k) {
                EXPECT_EQ(data_of(v, k).substr(24, 2), source.substr(24, 2)) << "card and tone stay";
                for (std::size_t i = 0; i < limits.size(); ++i) {
                    const int b = byte_of(v, k, limits[i].position);
                    EXPECT_GE(b, limits[i].min) << "position " << limits[i].position;
                    EXPECT_LE(b, limits[i].max) << "position " << limits[i].position;
                    if (b != static_cast<uint8_t>(source[limits[i].position])) moved[i] = true;
                }
            }
        }
    }
    for (std::size_t i = 0; i < limits.size(); ++i) EXPECT_TRUE(moved[i]) << "position " << limits[i].position;
}

TEST(Vary, StepsStayWithinTheAmountOfEachRange) {
    test::WorkFolder folder;
    const Block source = block("MID", 4);
    folder.write("A.tmb", record(typed("MID"), source));
    const test::RunResult r = run_tool(folder, {"vary", "A.tmb", "1", "--count", "100", "--seed", "5", "-o", "V.tmb"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string v = folder.read("V.tmb");
    for (const Limits& l : limits) {
        const int reach = (10 * (l.max - l.min) + 50) / 100;  // 10 % of the range, to the nearest step
        int widest = 0;
        for (std::size_t k = 0; k < 100; ++k)
            widest = std::max(widest, std::abs(byte_of(v, k, l.position) - source[l.position]));
        EXPECT_LE(widest, reach) << "position " << l.position;
        if (reach > 0 && source[l.position] - reach >= l.min && source[l.position] + reach <= l.max) {
            EXPECT_EQ(widest, reach) << "position " << l.position << ": 100 variants reach the end of the step";
        }
    }
}

TEST(Vary, AmountZeroCopiesTheSourceUnderMarkedNames) {
    test::WorkFolder folder;
    const Block source = block("Strings 12ab", 5);
    folder.write("A.tmb", record("TWELVE CHARS", source));
    const test::RunResult r = run_tool(folder, {"vary", "A.tmb", "1", "--count", "10", "--amount", "0", "-o", "V.tmb"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string v = folder.read("V.tmb");
    ASSERT_EQ(v.size(), 10U * 62);
    const std::string tail(source.begin() + 24, source.end());
    for (std::size_t k = 0; k < 10; ++k) EXPECT_EQ(data_of(v, k).substr(24), tail) << k;
    EXPECT_EQ(name_of(v, 0), "TWELVE CHA~1");
    EXPECT_EQ(name_of(v, 9), "TWELVE CH~10");
    const Block named = block("Strings 1~10", 5);
    EXPECT_EQ(data_of(v, 9).substr(0, 24), std::string(named.begin(), named.begin() + 24));
}

TEST(Vary, TheSeedFixesTheBytesAndOnlyTheNamedBoxesChange) {
    test::WorkFolder folder;
    folder.write("A.tmb", record(typed("ONE"), block("ONE", 6)));
    auto vary = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = {"vary",     "A.tmb", "1",  "--count", "50",
                                         "--amount", "50",    "-o", "V.tmb",   "--force"};
        args.insert(args.end(), extra.begin(), extra.end());
        const test::RunResult r = run_tool(folder, args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return folder.read("V.tmb");
    };
    const std::string first = vary({"--seed", "42"});
    EXPECT_EQ(vary({"--seed", "42"}), first);
    EXPECT_NE(vary({"--seed", "43"}), first);
    EXPECT_EQ(vary({}), vary({"--seed", "1"}));

    struct Case {
        const char* only;
        std::size_t first, last;  // the positions that may change
    };
    const std::vector<Case> cases = {{"level", 26, 28}, {"envelope", 29, 32}, {"pitch", 33, 41}, {"vibrato", 42, 49}};
    const std::string source = data_of(folder.read("A.tmb"), 0);
    for (const Case& c : cases) {
        const std::string v = vary({"--only", c.only});
        bool changed = false;
        for (std::size_t k = 0; k < 50; ++k)
            for (std::size_t p = 24; p < 50; ++p) {
                const bool same = data_of(v, k)[p] == source[p];
                if (p < c.first || p > c.last) EXPECT_TRUE(same) << c.only << ": position " << p;
                else changed = changed || !same;
            }
        EXPECT_TRUE(changed) << c.only;
    }
}

TEST(Blend, StepsLieBetweenTheEndsRoundedAndClamped) {
    test::WorkFolder folder;
    Block a = block("SOFT", 1), b = block("LOUD", 2);
    a[26] = 20;
    b[26] = 120;
    a[29] = 1;  // 1.5 at the middle: rounded up
    b[29] = 2;
    a[27] = 0;  // below the limit at both ends: clamped
    b[27] = 0;
    folder.write("A.tmb", record(typed("SOFT"), a) + record(typed("LOUD"), b));

    test::RunResult r = run_tool(folder, {"blend", "A.tmb", "1", "2", "--steps", "9", "-o", "B.tmb"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string v = folder.read("B.tmb");
    ASSERT_EQ(v.size(), 9U * 62);
    for (std::size_t j = 1; j <= 9; ++j) {
        EXPECT_EQ(byte_of(v, j - 1, 26), 20 + 10 * j) << j;
        EXPECT_EQ(byte_of(v, j - 1, 27), 1) << j;
        // Card and tone from the nearer end, from A in the middle.
        EXPECT_EQ(data_of(v, j - 1).substr(24, 2),
                  (j <= 5 ? data_of(folder.read("A.tmb"), 0) : data_of(folder.read("A.tmb"), 1)).substr(24, 2))
            << j;
    }
    EXPECT_EQ(name_of(v, 0), typed("SOFT~1"));

    r = run_tool(folder, {"blend", "A.tmb", "1", "2", "--steps", "1", "-o", "M.tmb"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(byte_of(folder.read("M.tmb"), 0, 29), 2);
    EXPECT_EQ(byte_of(folder.read("M.tmb"), 0, 26), 70);

    // A timbre blended with itself is itself, but for its names and the clamp.
    r = run_tool(folder, {"blend", "A.tmb", "2", "2", "--steps", "4", "-o", "S.tmb"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    v = folder.read("S.tmb");
    Block clamped = b;
    clamped[27] = 1;
    for (std::size_t j = 0; j < 4; ++j)
        EXPECT_EQ(data_of(v, j).substr(24), std::string(clamped.begin() + 24, clamped.end()));
}

TEST(Variation, UsageErrorsEndWithTwoAndWriteNothing) {
    test::WorkFolder folder;
    folder.write("A.tmb", record(typed("ONE"), block("ONE", 1)));
    const std::vector<std::vector<std::string>> cases = {
        {"vary", "A.tmb", "1", "-o", "x.tmb"},
        {"vary", "A.tmb", "1", "--count", "0", "-o", "x.tmb"},
        {"vary", "A.tmb", "1", "--count", "161", "-o", "x.tmb"},
        {"vary", "A.tmb", "0", "--count", "1", "-o", "x.tmb"},
        {"vary", "A.tmb", "1", "--count", "1", "--amount", "101", "-o", "x.tmb"},
        {"vary", "A.tmb", "1", "--count", "1", "--seed", "-1", "-o", "x.tmb"},
        {"vary", "A.tmb", "1", "--count", "1", "--only", "level,tone", "-o", "x.tmb"},
        {"vary", "A.tmb", "1", "--count", "1"},
        {"vary", "A.tmb", "1", "--count", "1", "-o", "A.tmb"},
        {"blend", "A.tmb", "1", "1", "-o", "x.tmb"},
        {"blend", "A.tmb", "1", "1", "--steps", "0", "-o", "x.tmb"},
        {"blend", "A.tmb", "1", "--steps", "2", "-o", "x.tmb"},
    };
    for (const auto& args : cases) {
        const test::RunResult r = run_tool(folder, args);
        EXPECT_EQ(r.exit_code, 2) << testing::PrintToString(args) << r.err;
        EXPECT_FALSE(folder.exists("x.tmb"));
    }
    EXPECT_EQ(folder.read("A.tmb"), record(typed("ONE"), block("ONE", 1)));
}

}  // namespace
