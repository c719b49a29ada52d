// Read timbre and Send timbre end to end: the editor under a key script, its
// MIDI cable on a pseudo-terminal whose other end is the tests' own module.
#include <gtest/gtest.h>

#include <regex>

#include "tests/support/pty_module.h"
#include "tests/support/screen_probe.h"

namespace {

using e2e::Answer;
using e2e::Bytes;
using e2e::hex_all;
using e2e::request;
using e2e::timbre_set;
using probe::shows_message;

TEST(MidiEndToEnd, ReadStoresTheFiftyBytesAndSendSendsThemBack) {
    e2e::PtyModule module;
    const e2e::Timbre two = e2e::make_timbre("PART TWO    ", 2), four = e2e::make_timbre("FOURTH PART!", 4);
    Answer noisy;
    noisy.before = {0x00, 0x7F, 0x41, 0x90, 0x3C, 0x40, 0xF7, 0xFE};
    noisy.inside = {{0, {0xF8}}, {17, {0xFE, 0xF8}}, {30, {0xF7, 0xF0}}, {49, {0x90}}};
    module.set_part(2, two, noisy);
    module.set_part(4, four);
    test::WorkFolder folder;
    e2e::prepare(folder);
    const auto log = folder / "midi.log";

    const test::RunResult r =
        e2e::run(folder, "alt-m r \"2\" enter alt-m s \"3\" enter alt-m r \"4\" enter alt-m s \"5\" enter alt-f q",
                 {{"QDL55_MIDI", module.setting()}, {"QDL55_MIDI_LOG", log.string()}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, e2e::closing_line);

    const std::vector<Bytes> sent = {request(2), timbre_set(3, two), request(4), timbre_set(5, four)};
    EXPECT_EQ(hex_all(module.messages()), hex_all(sent));
    for (const Bytes& m : module.messages()) {
        if (m[4] == 0x12) {
            EXPECT_EQ(m.size(), 60U);
        }
    }

    // The log: every whole message a line, in the order of the cable.
    const std::regex line(R"(([0-9]+) (out|in)((?: [0-9A-F]{2})+))");
    std::vector<std::string> out, in;
    long long last_ms = 0;
    for (const std::string& l : test::read_lines(log)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, line)) << l;
        const long long ms = std::stoll(m[1]);
        EXPECT_GE(ms, last_ms) << l;
        last_ms = ms;
        (m[2] == "out" ? out : in).push_back(m[3].str().substr(1));
    }
    EXPECT_EQ(out, hex_all(sent));
    ASSERT_EQ(module.answers().size(), 2U);
    EXPECT_NE(std::find(in.begin(), in.end(), e2e::hex(module.answers()[1])), in.end())
        << "the clean answer of part 4 is one line";
}

// A run that ends right after a read (its key script ends there): the
// checksum and F7 of the answer are still on the cable then, and cross before
// the end, so the log has the answer whole.
TEST(MidiEndToEnd, TheLogHasTheLastAnswerWholeWhenTheRunEndsRightAfterIt) {
    e2e::PtyModule module;
    module.set_part(1, e2e::make_timbre("FIRST", 1));
    module.set_part(6, e2e::make_timbre("LAST", 6));
    test::WorkFolder folder;
    e2e::prepare(folder);
    const auto log = folder / "midi.log";
    const test::RunResult r = e2e::run(folder, "alt-m r \"1\" enter alt-m r \"6\" enter",
                                       {{"QDL55_MIDI", module.setting()}, {"QDL55_MIDI_LOG", log.string()}});
    EXPECT_EQ(r.exit_code, 124) << "the end of the key script\n" << r.err;
    std::vector<std::string> out, in;
    for (const std::string& l : test::read_lines(log)) {
        const std::size_t at = l.find(' ');
        const std::string rest = l.substr(at + 1);
        (rest.rfind("out ", 0) == 0 ? out : in).push_back(rest.substr(rest.find(' ') + 1));
    }
    EXPECT_EQ(out, hex_all({request(1), request(6)}));
    EXPECT_EQ(in, hex_all(module.answers()));
}

// 0, 7, a letter or nothing at any part prompt: message 9 and no transfer;
// auto-send stays off. The digit 6 is accepted.
TEST(MidiEndToEnd, PartPromptRefusesWhatIsNotOneToSix) {
    e2e::PtyModule module;
    test::WorkFolder folder;
    e2e::prepare(folder);
    const std::string script =
        "alt-m r \"0\" enter snap:read0.png space\n"
        "alt-m s \"7\" enter snap:send7.png space\n"
        "alt-o a \"x\" enter snap:autox.png space\n"
        "alt-m r enter snap:readnothing.png space\n"
        "l enter enter enter\n"  // would send three values with auto-send on
        "alt-m s \"6\" enter\n"
        "alt-f q y";
    const test::RunResult r = e2e::run(folder, script, {{"QDL55_MIDI", module.setting()}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    for (const char* snap : {"read0.png", "send7.png", "autox.png", "readnothing.png"})
        EXPECT_TRUE(shows_message(folder, snap, "Part must be in the range 1-6 ")) << snap;
    EXPECT_EQ(hex_all(module.messages()), hex_all({timbre_set(6, e2e::Timbre{})}));
}

// A module that stops in the middle of its answer, or never answers: message
// 16 once a second has passed without a byte, and the timbre as before.
TEST(MidiEndToEnd, SilentModuleGivesMessageSixteenAndLeavesTheTimbre) {
    e2e::PtyModule module;
    const e2e::Timbre two = e2e::make_timbre("KEPT        ", 2);
    Answer partial;
    partial.kind = Answer::Kind::partial;
    partial.partial_bytes = 20;
    Answer silent;
    silent.kind = Answer::Kind::silent;
    module.set_part(2, two);
    module.set_part(3, e2e::make_timbre("HALF SENT   ", 3), partial);
    module.set_part(4, e2e::make_timbre("NEVER SENT  ", 4), silent);
    test::WorkFolder folder;
    e2e::prepare(folder);
    const std::string script =
        "alt-m r \"2\" enter\n"
        "alt-m r \"3\" enter snap:partial.png space\n"
        "alt-m r \"4\" enter snap:silent.png space\n"
        "alt-m s \"1\" enter alt-f q";
    const test::RunResult r = e2e::run(folder, script, {{"QDL55_MIDI", module.setting()}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(shows_message(folder, "partial.png", "No answer from the sound module."));
    EXPECT_TRUE(shows_message(folder, "silent.png", "No answer from the sound module."));
    const auto got = module.received();
    EXPECT_EQ(hex_all(module.messages()), hex_all({request(2), request(3), request(4), timbre_set(1, two)}));
    ASSERT_EQ(got.size(), 4U);
    EXPECT_GE(got[3].at - got[2].at, std::chrono::seconds(1)) << "the editor gave up before a second had passed";
}

// Read timbre from a module that never stops sending, or answers awkwardly:
// the timbre whole, or message 16 about a second after the request.
class RestlessModuleRead : public ::testing::TestWithParam<e2e::RestlessModule> {};

TEST_P(RestlessModuleRead, GivesTheTimbreOrMessageSixteen) {
    const e2e::RestlessModule& c = GetParam();
    e2e::PtyModule module;
    const e2e::Timbre t = e2e::make_timbre("RESTLESS    ", 5);
    e2e::set_up(module, c, t);
    test::WorkFolder folder;
    e2e::prepare(folder);
    const std::string script = c.answered ? "alt-m r \"2\" enter snap:read.png alt-m s \"5\" enter alt-f q"
                                          : "alt-m r \"2\" enter snap:read.png space alt-m s \"5\" enter alt-f q";
    const test::RunResult r = e2e::run_bounded(folder, script, {{"QDL55_MIDI", module.setting()}});
    ASSERT_EQ(r.exit_code, 0) << "137: still waiting after 20 s\n" << r.err;
    EXPECT_EQ(r.out, e2e::closing_line);
    EXPECT_EQ(shows_message(folder, "read.png", "No answer from the sound module."), !c.answered);
    // What the read left in the editor goes back out to part 5.
    const e2e::Timbre kept = c.answered ? t : e2e::Timbre{};
    EXPECT_EQ(hex_all(module.messages()), hex_all({request(2), timbre_set(5, kept)}));
}

INSTANTIATE_TEST_SUITE_P(Modules, RestlessModuleRead, ::testing::ValuesIn(e2e::restless_modules()), e2e::restless_name);

TEST(MidiEndToEnd, NoInterfaceGivesMessageTenAndExitCodeOne) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"read timbre", "alt-m r \"1\" enter snap:m10.png space"},
        {"send timbre", "alt-m s \"1\" enter snap:m10.png space"},
        {"auto-send", "alt-o a \"1\" enter snap:m10.png space"},
    };
    for (const auto& [name, script] : cases) {
        SCOPED_TRACE(name);
        test::WorkFolder folder;
        e2e::prepare(folder);
        const test::RunResult r = e2e::run(folder, script, {{"QDL55_MIDI", "none"}});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(shows_message(folder, "m10.png", "MIDI initialization error. Check MIDI card!"));
    }
}

}  // namespace
