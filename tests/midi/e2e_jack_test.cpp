// QDL55_MIDI=jack[:NAME] end to end: the editor and the tool against the
// test's own module on a JACK server the test starts and stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "tests/midi/jack_server.h"
#include "tests/support/screen_probe.h"

namespace {

using e2e::Bytes;
using e2e::hex_all;
using jack_test::JackModule;
using jack_test::JackServer;
using jack_test::JackWatcher;

const std::string setting = std::string("jack:") + jack_test::module_name;

e2e::Timbre as_timbre(const std::array<uint8_t, 50>& bytes) {
    e2e::Timbre t{};
    std::copy(bytes.begin(), bytes.end(), t.begin());
    return t;
}

std::map<std::string, std::string> cable(const JackServer& server, const std::string& midi = setting) {
    return {{"QDL55_MIDI", midi}, {"JACK_DEFAULT_SERVER", server.name()}};
}

::testing::AssertionResult shows_no_answer(const test::WorkFolder& folder, const std::string& snap) {
    return probe::shows_message(folder, snap, "No answer from the sound module.");
}

// No server, or a server without the named port: one line naming the setting
// and the reason, nothing started, exit code 1.
TEST(JackEndToEnd, NoServerOrNoMatchingPortEndsWithOneLineAndExitCodeOne) {
    test::WorkFolder server_folder;
    JackServer server(server_folder / "jackd.log");
    const std::string absent = server.name() + "-never-started";
    const struct {
        std::string midi, server, reason;
    } cases[] = {
        {"jack", absent, "QDL55_MIDI=jack: no JACK server running (server \"" + absent + "\")"},
        {"jack:SC", absent, "QDL55_MIDI=jack:SC: no JACK server running (server \"" + absent + "\")"},
        {"jack:no-such-port", server.name(), "QDL55_MIDI=jack:no-such-port: no JACK MIDI port matching no-such-port"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.midi + " on " + c.server);
        test::WorkFolder folder;
        e2e::prepare(folder);
        const test::RunResult r =
            e2e::run(folder, "alt-f q", {{"QDL55_MIDI", c.midi}, {"JACK_DEFAULT_SERVER", c.server}});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "qdl55: " + c.reason + "\n");
    }
}

// The program is one client "qdl55" with one port each way, whatever NAME
// matches of its own: with "qdl55" it connects to the module's ports (whose
// client has the text too) and never to itself; with nothing else matching,
// it says so.
TEST(JackEndToEnd, OneClientWithTwoPortsThatNeverConnectsToItself) {
    test::WorkFolder folder;
    e2e::prepare(folder);
    JackServer server(folder / "jackd.log");
    {
        JackWatcher watcher(server);
        const test::RunResult r = e2e::run(folder, "alt-f q", cable(server, "jack:qdl55"));
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "qdl55: QDL55_MIDI=jack:qdl55: no JACK MIDI port matching qdl55\n");
        ASSERT_TRUE(watcher.wait_until_gone("qdl55"));
        EXPECT_EQ(watcher.connections(), std::set<std::string>{});
    }

    JackModule module;
    JackWatcher watcher(server);
    const std::string in = std::string(jack_test::module_name) + ":in";
    const std::string out = std::string(jack_test::module_name) + ":out";
    ASSERT_EQ(watcher.listed_ports(), (std::set<std::string>{in, out}));
    const test::RunResult r = e2e::run(folder, "alt-m r \"1\" enter alt-f q y", cable(server, "jack:qdl55"));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_TRUE(watcher.wait_until_gone("qdl55"));
    EXPECT_EQ(watcher.clients(), std::set<std::string>{"qdl55"});
    EXPECT_EQ(watcher.ports(), (std::set<std::string>{"qdl55:MIDI IN", "qdl55:MIDI OUT"}));
    EXPECT_EQ(watcher.connections(), (std::set<std::string>{out + ">qdl55:MIDI IN", "qdl55:MIDI OUT>" + in}));
    EXPECT_EQ(hex_all(module.messages()), hex_all({e2e::request(1)}));
}

// Read, Send and auto-send reach the module and its answer comes back; with
// no port named the editor runs unconnected and sends go nowhere.
TEST(JackEndToEnd, ReadSendAndAutoSendReachTheModule) {
    test::WorkFolder folder;
    e2e::prepare(folder);
    JackServer server(folder / "jackd.log");
    JackModule module;
    const platform::ModuleMemory factory = platform::factory_timbres();
    const e2e::Timbre one = as_timbre(factory[0]);

    const std::string script =
        "alt-m r \"1\" enter alt-m s \"2\" enter\n"
        "alt-o a \"3\" enter l + enter enter enter\n"
        "alt-f q y";
    const test::RunResult r = e2e::run(folder, script, cable(server));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, e2e::closing_line);
    EXPECT_EQ(r.err, "");
    const auto level = static_cast<uint8_t>(std::min(one[26] + 1, 127));
    EXPECT_EQ(hex_all(module.messages()),
              hex_all({e2e::request(1), e2e::timbre_set(2, one), e2e::parameter_set(3, 26, level),
                       e2e::parameter_set(3, 26, level), e2e::parameter_set(3, 27, one[27]),
                       e2e::parameter_set(3, 28, one[28])}));
    EXPECT_EQ(as_timbre(module.memory()[1]), one);

    // The same session left for the patchbay: the module hears nothing.
    test::WorkFolder unconnected;
    e2e::prepare(unconnected);
    const test::RunResult u = e2e::run(unconnected, "alt-m s \"2\" enter alt-f q", cable(server, "jack"));
    EXPECT_EQ(u.exit_code, 0) << u.err;
    EXPECT_EQ(u.err, "");
    EXPECT_EQ(module.messages().size(), 6U);
}

// A module that takes the request and never answers: message 16 once a
// second has passed, and the timbre as before.
TEST(JackEndToEnd, ASilentModuleGivesMessageSixteenAfterASecond) {
    test::WorkFolder folder;
    e2e::prepare(folder);
    JackServer server(folder / "jackd.log");
    JackModule module(JackModule::Mode::silent);
    const auto start = std::chrono::steady_clock::now();
    const test::RunResult r =
        e2e::run(folder, "alt-m r \"4\" enter snap:silent.png space alt-m s \"1\" enter alt-f q", cable(server));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_TRUE(shows_no_answer(folder, "silent.png"));
    EXPECT_EQ(hex_all(module.messages()), hex_all({e2e::request(4), e2e::timbre_set(1, e2e::Timbre{})}));
}

// The module's clients close in the middle of a read and come back: that read
// ends in message 16, the next ones reach the module again, and nothing is
// said about it.
TEST(JackEndToEnd, AModuleThatGoesAwayAndComesBackIsConnectedAgain) {
    test::WorkFolder folder;
    e2e::prepare(folder);
    JackServer server(folder / "jackd.log");
    JackModule module;
    module.leave_when_asked_for(2);
    const platform::ModuleMemory factory = platform::factory_timbres();
    const std::string script =
        "alt-m r \"1\" enter\n"
        "alt-m r \"2\" enter snap:gone.png space\n"
        "alt-m r \"3\" enter snap:back.png alt-m s \"4\" enter alt-f q";
    const test::RunResult r = e2e::run(folder, script, cable(server));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, e2e::closing_line);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(module.came_back());
    EXPECT_TRUE(shows_no_answer(folder, "gone.png"));
    EXPECT_FALSE(shows_no_answer(folder, "back.png"));
    EXPECT_EQ(hex_all(module.messages()),
              hex_all({e2e::request(1), e2e::request(2), e2e::request(3), e2e::timbre_set(4, as_timbre(factory[2]))}));
    EXPECT_EQ(module.memory()[3], factory[2]);
}

// qdl55tool read and send --verify through JACK; a module that drops the
// data set fails the verification.
TEST(JackEndToEnd, ToolReadsAndSendsWithVerification) {
    test::WorkFolder folder;
    JackServer server(folder / "jackd.log");
    const platform::ModuleMemory factory = platform::factory_timbres();
    const struct {
        JackModule::Mode mode;
        int exit_code;
    } cases[] = {{JackModule::Mode::answers, 0}, {JackModule::Mode::keeps_nothing, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exit_code);
        JackModule module(c.mode);
        // Each case reads into the same file again.
        const test::RunResult read = test::run_command({QDL55_TOOL_BINARY, "read", "3", "-o", "p3.syx", "--force"},
                                                       cable(server), folder.path());
        ASSERT_EQ(read.exit_code, 0) << read.err;
        const Bytes three = e2e::timbre_set(3, as_timbre(factory[2]));
        EXPECT_EQ(folder.read("p3.syx"), std::string(three.begin(), three.end()));
        auto env = cable(server);
        env["QDL55_MIDI_LOG"] = (folder / "midi.log").string();
        const test::RunResult send =
            test::run_command({QDL55_TOOL_BINARY, "send", "p3.syx", "5", "--verify"}, env, folder.path());
        EXPECT_EQ(send.exit_code, c.exit_code) << send.err << folder.read("midi.log");
        EXPECT_EQ(module.memory()[4], c.exit_code == 0 ? factory[2] : factory[4]);
        const std::vector<Bytes> heard = module.messages();
        ASSERT_GE(heard.size(), 3U);
        EXPECT_EQ(hex_all({heard[0], heard[1], heard[2]}),
                  hex_all({e2e::request(3), e2e::timbre_set(5, as_timbre(factory[2])), e2e::request(5)}));
    }
}

// What a sequencer sends many times a second (clock, active sensing, time
// code) stays off the cable; the exclusive answer after it gets through.
TEST(JackEndToEnd, TimingMessagesStayOffTheCable) {
    test::WorkFolder folder;
    JackServer server(folder / "jackd.log");
    JackModule module(JackModule::Mode::with_timing);
    auto env = cable(server);
    env["QDL55_MIDI_LOG"] = (folder / "midi.log").string();
    const test::RunResult read =
        test::run_command({QDL55_TOOL_BINARY, "read", "3", "-o", "p3.syx"}, env, folder.path());
    ASSERT_EQ(read.exit_code, 0) << read.err;
    const Bytes three = e2e::timbre_set(3, as_timbre(platform::factory_timbres()[2]));
    EXPECT_EQ(folder.read("p3.syx"), std::string(three.begin(), three.end()));
    std::vector<std::string> in;
    std::istringstream log(folder.read("midi.log"));
    for (std::string line; std::getline(log, line);)
        if (line.find(" in ") != std::string::npos) in.push_back(line.substr(line.find(" in ") + 4));
    ASSERT_EQ(in.size(), 1U) << folder.read("midi.log");
    EXPECT_EQ(in[0].substr(0, 2), "F0") << in[0];
}

// ports lists both clients of the test's, --probe finds the module and not
// the one that never answers, and QDL55_MIDI=auto picks it for the tool and
// the editor; with none answering, or two, auto is a bad setting.
TEST(JackEndToEnd, PortsProbeAndAutoFindTheModule) {
    test::WorkFolder folder;
    e2e::prepare(folder);
    JackServer server(folder / "jackd.log");
    JackModule quiet(JackModule::Mode::silent, "qdl55-test-quiet");
    const auto tool = [&](std::vector<std::string> args, const std::string& midi = "module") {
        args.insert(args.begin(), QDL55_TOOL_BINARY);
        return test::run_command(args, cable(server, midi), folder.path());
    };
    test::RunResult r = tool({"read", "1", "-o", "p1.syx"}, "auto");
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("qdl55tool: QDL55_MIDI=auto: no port answered as the module (asked jack:qdl55-test-quiet:"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(folder.exists("p1.syx"));

    JackModule module;
    const std::string at = std::string("jack:") + jack_test::module_name;
    // The line of a place, its words one blank apart.
    const auto line_of = [](const std::string& out, const std::string& place) {
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string word, joined;
            words >> word;
            if (word != "QDL55_MIDI=" + place) continue;
            joined = word;
            while (words >> word) joined += " " + word;
            return joined;
        }
        return std::string("(no line for ") + place + ")";
    };
    r = tool({"ports"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(line_of(r.out, at + ":"), "QDL55_MIDI=" + at + ": both client qdl55-test-module, its one port each way");
    EXPECT_EQ(line_of(r.out, at + ":in"), "QDL55_MIDI=" + at + ":in input");
    EXPECT_EQ(line_of(r.out, at + ":out"), "QDL55_MIDI=" + at + ":out output");
    EXPECT_EQ(line_of(r.out, "jack:qdl55-test-quiet:"),
              "QDL55_MIDI=jack:qdl55-test-quiet: both client qdl55-test-quiet, its one port each way");

    r = tool({"ports", "--probe"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(line_of(r.out, at + ":"),
              "QDL55_MIDI=" + at + ": both answered as the module (client qdl55-test-module, its one port each way)");
    EXPECT_EQ(line_of(r.out, "jack:qdl55-test-quiet:"),
              "QDL55_MIDI=jack:qdl55-test-quiet: both no answer (client qdl55-test-quiet, its one port each way)");
    EXPECT_EQ(line_of(r.out, at + ":in"), "QDL55_MIDI=" + at + ":in input not asked: one way only");
    EXPECT_EQ(hex_all(module.messages()), hex_all({e2e::request(1)}));
    EXPECT_EQ(hex_all(quiet.messages()), hex_all({e2e::request(1), e2e::request(1)})) << "auto, then --probe";

    r = tool({"read", "1", "-o", "p1.syx"}, "auto");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const Bytes one = e2e::timbre_set(1, as_timbre(platform::factory_timbres()[0]));
    EXPECT_EQ(folder.read("p1.syx"), std::string(one.begin(), one.end()));
    EXPECT_EQ(hex_all(module.messages()), hex_all({e2e::request(1), e2e::request(1), e2e::request(1)}));

    r = e2e::run(folder, "alt-m r \"4\" enter alt-f q y", cable(server, "auto"));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(hex_all(module.messages()).back(), e2e::hex(e2e::request(4)));

    JackModule second(JackModule::Mode::answers, "qdl55-test-second");
    r = tool({"play"}, "auto");
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err,
              "qdl55tool: QDL55_MIDI=auto: 2 ports answered as the module: jack:qdl55-test-module:, "
              "jack:qdl55-test-second: (name one of them)\n");
}

// A test note's exact bytes, and a whole set through JACK: put back as it
// was backed up, and rolled back by a module that keeps no data set.
TEST(JackEndToEnd, ToolPlaysAndSendsTheSet) {
    test::WorkFolder folder;
    JackServer server(folder / "jackd.log");
    const auto tool = [&](std::vector<std::string> args) {
        args.insert(args.begin(), QDL55_TOOL_BINARY);
        return test::run_command(args, cable(server), folder.path());
    };
    const platform::ModuleMemory factory = platform::factory_timbres();
    {
        JackModule module;
        test::RunResult r = tool({"play", "--channel", "2", "--note", "61", "--velocity", "90", "--length", "0"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(hex_all(module.messages()), hex_all({{0x91, 0x3D, 0x5A}, {0x81, 0x3D, 0x40}}));

        ASSERT_EQ(tool({"backup", "B.tmb"}).exit_code, 0);
        ASSERT_EQ(tool({"send", "B.tmb", "3", "1"}).exit_code, 0);
        EXPECT_EQ(module.memory()[0], factory[2]);
        r = tool({"drift", "B.tmb"});
        EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
        r = tool({"send", "B.tmb", "--all"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(module.memory(), factory);
        r = tool({"drift", "B.tmb"});
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    }
    JackModule stubborn(JackModule::Mode::keeps_nothing);
    std::string changed = folder.read("B.tmb");
    changed[62 + 12 + 26] = static_cast<char>(changed[62 + 12 + 26] + 1);  // record 2's level
    folder.write("C.tmb", changed);
    const test::RunResult r = tool({"send", "C.tmb", "--all"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("C.tmb: part 2 did not take record 2"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("part 1 did not take"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("qdl55tool: part 6: holds \"FINGER BASS\" again, as before the send\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(stubborn.memory(), factory);
    EXPECT_EQ(stubborn.messages().size(), 6U * 5) << "read, send, read, send back, read";
}

}  // namespace
