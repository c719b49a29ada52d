#include "platform/input/key_script.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <new>
#include <ostream>
#include <string>
#include <vector>

namespace {

using platform::ScriptStep;
using Kind = ScriptStep::Kind;

// A step with its keys and path spelled out, as the script's tables give them.
struct Step {
    Kind kind;
    std::vector<uint16_t> keys;
    std::string path;
    bool operator==(const Step&) const = default;
};

// Readable failures: kind, keys in hex, path.
void PrintTo(const Step& step, std::ostream* os) {
    static constexpr const char* kinds[] = {"key", "burst", "snap", "ctrl-break"};
    *os << kinds[static_cast<int>(step.kind)];
    for (const uint16_t key : step.keys) {
        char hex[8];
        std::snprintf(hex, sizeof hex, " %04X", key);
        *os << hex;
    }
    if (!step.path.empty()) *os << " " << step.path;
}

Step key(uint16_t k) { return {Kind::key, {k}, {}}; }
Step burst(std::vector<uint16_t> keys) { return {Kind::burst, std::move(keys), {}}; }
Step snap(std::string path) { return {Kind::snap, {}, std::move(path)}; }
Step ctrl_break() { return {Kind::ctrl_break, {}, {}}; }

std::vector<Step> steps_of(const platform::KeyScript& script) {
    std::vector<Step> steps;
    for (const ScriptStep& s : script.steps) {
        const auto keys = script.keys(s);
        steps.push_back({s.kind, {keys.begin(), keys.end()}, script.path(s)});
    }
    return steps;
}

std::string describe(const std::vector<Step>& steps) {
    std::string text;
    for (const Step& s : steps) text += "\n  " + testing::PrintToString(s);
    return text;
}

struct ValidScript {
    const char* name;
    std::string text;
    std::vector<Step> steps;
};

void PrintTo(const ValidScript& c, std::ostream* os) { *os << c.name; }

class ValidScripts : public testing::TestWithParam<ValidScript> {};

TEST_P(ValidScripts, ParseToTheirSteps) {
    const ValidScript& c = GetParam();
    platform::ScriptError error;
    const auto script = platform::parse_key_script(c.text, error);
    ASSERT_TRUE(script) << "line " << error.line << ": " << error.message;
    const std::vector<Step> steps = steps_of(*script);
    EXPECT_EQ(steps, c.steps) << "got" << describe(steps) << "\nexpected" << describe(c.steps);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ValidScripts,
    testing::Values(
        ValidScript{"empty", "", {}}, ValidScript{"lower_letter", "p", {key(0x1970)}},
        ValidScript{"shifted_letter", "P", {key(0x1950)}}, ValidScript{"digit", "5", {key(0x0635)}},
        ValidScript{"plus_minus_dot", "+ - .", {key(0x0D2B), key(0x0C2D), key(0x342E)}},
        ValidScript{"shifted_symbols", "! ? ~", {key(0x0221), key(0x353F), key(0x297E)}},
        ValidScript{"editing_names",
                    "enter esc backspace tab space",
                    {key(0x1C0D), key(0x011B), key(0x0E08), key(0x0F09), key(0x3920)}},
        ValidScript{"cursor_names",
                    "up down left right pgup pgdn home end ins del",
                    {key(0x4800), key(0x5000), key(0x4B00), key(0x4D00), key(0x4900), key(0x5100), key(0x4700),
                     key(0x4F00), key(0x5200), key(0x5300)}},
        ValidScript{"names_in_any_case",
                    "ENTER Esc PgDn DEL F1 Alt-X CTRL-C",
                    {key(0x1C0D), key(0x011B), key(0x5100), key(0x5300), key(0x3B00), key(0x2D00), key(0x2E03)}},
        ValidScript{"function_keys",
                    "f1 f2 f3 f4 f5 f6 f7 f8 f9 f10",
                    {key(0x3B00), key(0x3C00), key(0x3D00), key(0x3E00), key(0x3F00), key(0x4000), key(0x4100),
                     key(0x4200), key(0x4300), key(0x4400)}},
        ValidScript{"alt_letters",
                    "alt-a alt-b alt-c alt-d alt-e alt-f alt-g alt-h alt-i alt-j alt-k alt-l alt-m "
                    "alt-n alt-o alt-p alt-q alt-r alt-s alt-t alt-u alt-v alt-w alt-x alt-y alt-z",
                    {key(0x1E00), key(0x3000), key(0x2E00), key(0x2000), key(0x1200), key(0x2100), key(0x2200),
                     key(0x2300), key(0x1700), key(0x2400), key(0x2500), key(0x2600), key(0x3200), key(0x3100),
                     key(0x1800), key(0x1900), key(0x1000), key(0x1300), key(0x1F00), key(0x1400), key(0x1600),
                     key(0x2F00), key(0x1100), key(0x2D00), key(0x1500), key(0x2C00)}},
        ValidScript{"ctrl_c", "ctrl-c", {key(0x2E03)}},
        ValidScript{"quoted_text_with_space", "\"a B\"", {key(0x1E61), key(0x3920), key(0x3042)}},
        ValidScript{
            "quoted_escapes", R"("\"x\" \\")", {key(0x2822), key(0x2D78), key(0x2822), key(0x3920), key(0x2B5C)}},
        ValidScript{"lone_backslash_is_typed", R"("c:\t")", {key(0x2E63), key(0x273A), key(0x2B5C), key(0x1474)}},
        ValidScript{"hash_inside_quotes", "\"#1\"", {key(0x0423), key(0x0231)}},
        ValidScript{"empty_quotes", "\"\" a", {key(0x1E61)}},
        ValidScript{"comments", "# first\na # b c\n  #\nd", {key(0x1E61), key(0x2064)}},
        ValidScript{"crlf_lines", "a\r\nb\r\n", {key(0x1E61), key(0x3062)}},
        ValidScript{
            "burst_clinging", "l [+ + + +] enter", {key(0x266C), burst({0x0D2B, 0x0D2B, 0x0D2B, 0x0D2B}), key(0x1C0D)}},
        ValidScript{"burst_spaced", "[ a b ]", {burst({0x1E61, 0x3062})}},
        ValidScript{"burst_over_lines_with_text", "[a\n\"bc\" f2]", {burst({0x1E61, 0x3062, 0x2E63, 0x3C00})}},
        ValidScript{"snap", "a snap:out/Shot1.png b", {key(0x1E61), snap("out/Shot1.png"), key(0x3062)}},
        ValidScript{"ctrl_break", "ctrl-break CTRL-BREAK", {ctrl_break(), ctrl_break()}}),
    [](const testing::TestParamInfo<ValidScript>& case_info) { return std::string(case_info.param.name); });

TEST(KeyScriptLines, StepsRememberTheLineTheyStartOn) {
    platform::ScriptError error;
    const auto script = platform::parse_key_script("a\n\n[b\nc]\nsnap:x.png\n# note\nctrl-break \"de\"", error);
    ASSERT_TRUE(script) << error.message;
    std::vector<int> lines;
    for (const ScriptStep& s : script->steps) lines.push_back(s.line);
    EXPECT_EQ(lines, (std::vector<int>{1, 3, 5, 7, 7, 7}));
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;  // their shadow memory does not fit any address-space limit
#else
constexpr bool sanitized = false;
#endif

// The address space this process has mapped now.
rlim_t address_space_bytes() {
    std::ifstream statm("/proc/self/statm");
    rlim_t pages = 0;
    statm >> pages;
    return pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

// 8.5 MB of plain keys, a long quoted text and a long burst, parsed in a child
// whose address space may grow by 16 bytes for each byte of the script: a word
// list and a vector per key took some 90.
TEST(KeyScriptSize, ABigScriptIsParsedInAFewBytesAKey) {
    // Without the limit (under a sanitizer) a tenth shows the same and keeps the test quick.
    constexpr std::size_t scale = sanitized ? 10 : 1;
    constexpr std::size_t plain = 3'500'000 / scale, typed = 500'000 / scale, burst = 500'000 / scale;
    std::string text;
    text.reserve(2 * plain + typed + 2 * burst + 8);
    for (std::size_t i = 0; i < plain; ++i) text += "a ";
    text += '"' + std::string(typed, 'x') + "\"\n[";
    for (std::size_t i = 0; i < burst; ++i) text += "b ";
    text += "]\n";

    const rlim_t limit = address_space_bytes() + 16 * static_cast<rlim_t>(text.size());
    const pid_t pid = fork();
    if (pid == 0) {
        const rlimit address = {limit, limit};
        if (!sanitized && setrlimit(RLIMIT_AS, &address) != 0) _exit(2);
        try {
            platform::ScriptError error;
            const auto script = platform::parse_key_script(text, error);
            const bool right = script && script->steps.size() == plain + typed + 1 &&
                               script->keys(script->steps.back()).size() == burst;
            _exit(right ? 0 : 1);
        } catch (const std::bad_alloc&) {
            _exit(3);
        }
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: wrong steps, 2: no limit set, 3: out of memory";
}

struct BadScript {
    const char* name;
    std::string text;
    int line;
};

void PrintTo(const BadScript& c, std::ostream* os) { *os << c.name; }

class BadScripts : public testing::TestWithParam<BadScript> {};

TEST_P(BadScripts, AreRejectedWithTheLineOfTheFault) {
    const BadScript& c = GetParam();
    platform::ScriptError error;
    const auto script = platform::parse_key_script(c.text, error);
    ASSERT_FALSE(script) << "accepted:" << describe(steps_of(*script));
    EXPECT_EQ(error.line, c.line) << error.message;
    EXPECT_FALSE(error.message.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, BadScripts,
    testing::Values(BadScript{"unknown_name", "a\nfoo", 2}, BadScript{"f11", "enter\n\nf11", 3},
                    BadScript{"f0", "f0", 1}, BadScript{"alt_digit", "# keys\nalt-1", 2},
                    BadScript{"unterminated_quote", "a\n\"abc", 2},
                    BadScript{"quote_ends_at_line_end", "\"ab\ncd\"", 1},
                    BadScript{"escaped_closing_quote", "x \"ab\\\"", 1}, BadScript{"text_after_quote", "\"ab\"c", 1},
                    BadScript{"nested_burst", "a\n[b [c] d]", 2}, BadScript{"close_without_open", "a\nb ]", 2},
                    BadScript{"unclosed_burst", "x\n[a b\nc", 2}, BadScript{"snap_inside_burst", "[a\nsnap:x.png]", 2},
                    BadScript{"empty_snap_path", "a snap:", 1}, BadScript{"non_ascii_key", "a\n\xC3\xA9", 2},
                    BadScript{"non_ascii_in_text", "a\n\n\"caf\xC3\xA9\"", 3}, BadScript{"latin1_byte", "\xE9", 1},
                    BadScript{"control_character", "a \x01", 1}),
    [](const testing::TestParamInfo<BadScript>& case_info) { return std::string(case_info.param.name); });

}  // namespace
