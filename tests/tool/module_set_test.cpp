// ports, play, send LIB N P, send --all and drift: against the built-in
// module (kept in a state file of the test's) and the tests' module at the
// far end of a pseudo-terminal.
#include <sstream>

#include "tests/support/pty_module.h"
#include "tests/tool/tool_fixture.h"

namespace {

using namespace tool_test;
using e2e::hex_all;

// The setting has the form "device:" and a path, so the tool opens the pseudo-terminal as it would
// any MIDI device.
std::map<std::string, std::string> cable(const e2e::PtyModule& module) { return {{"QDL55_MIDI", module.setting()}}; }

// State file and log both lie in the test's own folder: runs that share the folder share one
// module memory, and tests cannot see each other's.
std::map<std::string, std::string> built_in(const test::WorkFolder& folder) {
    return {{"QDL55_MIDI", "module"},
            {"QDL55_MODULE_STATE", (folder / "module.bin").string()},
            {"QDL55_MIDI_LOG", (folder / "midi.log").string()}};
}

// The messages of a MIDI log, each "out F0 41 ..." or "in ...", without the times.
std::vector<std::string> logged(const test::WorkFolder& folder) {
    std::vector<std::string> lines;
    // A run that never made the log gives an empty list here, so a caller sees a wrong count and
    // not a failed read.
    std::istringstream log(folder.exists("midi.log") ? folder.read("midi.log") : "");
    // Cuts each line after its first space, which drops the time: "523 out 90 3C 64" becomes "out
    // 90 3C 64". A line without a space is kept whole, as npos + 1 wraps to 0.
    for (std::string line; std::getline(log, line);) lines.push_back(line.substr(line.find(' ') + 1));
    return lines;
}

// Every record gets the same label, R unless told otherwise, while the timbre inside keeps its own
// name. Messages that show both can so be told apart: "record 3 (R)" is the label, "NEW 3" the
// timbre.
std::string library_of(const std::vector<e2e::Timbre>& timbres, const std::string& name = "R") {
    std::string lib;
    for (const e2e::Timbre& t : timbres) lib += record(name, t);
    return lib;
}

// Parts count from 1 and the vector from 0, so part p is at p - 1. Seeds step by 7: seed 1 gives
// 8, 15 and so on to 43, seed 2 gives 9 to 44, and two sets made with neighbouring seeds share
// none.
std::vector<e2e::Timbre> six(const std::string& name, uint8_t seed) {
    std::vector<e2e::Timbre> out;
    for (int p = 1; p <= 6; ++p)
        out.push_back(e2e::make_timbre(name + " " + std::to_string(p), static_cast<uint8_t>(seed + 7 * p)));
    return out;
}

// One round of reading: the requests for parts 1 to 6, in the order the tool is expected to send
// them.
std::vector<e2e::Bytes> requests() {
    std::vector<e2e::Bytes> out;
    for (int p = 1; p <= 6; ++p) out.push_back(e2e::request(p));
    return out;
}

// One round of sending, part p getting timbres[p - 1]. The index is not checked, so the caller
// must pass at least six.
std::vector<e2e::Bytes> sets(const std::vector<e2e::Timbre>& timbres) {
    std::vector<e2e::Bytes> out;
    for (int p = 1; p <= 6; ++p) out.push_back(e2e::timbre_set(p, timbres[static_cast<std::size_t>(p - 1)]));
    return out;
}

// Joins two rounds into one expected sequence. The first is taken by value, so it can be extended
// and returned while the caller's list stays as it was.
std::vector<e2e::Bytes> then(std::vector<e2e::Bytes> a, const std::vector<e2e::Bytes>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// backup, a part changed with send LIB N P, drift shows it, send --all puts
// the six back, drift is clean; the module's own memory says the same.
TEST(ModuleSet, BuiltInModuleRoundTrip) {
    test::WorkFolder folder;
    // All four runs use this one environment, so what one process sends, the next finds in
    // module.bin.
    const auto env = built_in(folder);
    test::RunResult r = run_tool(folder, {"backup", "B.tmb"}, env);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string backed_up;
    // The six data blocks, joined without their record headers, have the same layout as the state
    // file. That makes the direct comparisons with module.bin below possible.
    for (std::size_t k = 0; k < 6; ++k) backed_up += data_of(folder.read("B.tmb"), k);

    r = run_tool(folder, {"send", "B.tmb", "1", "4", "--verify"}, env);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string first = name_of(folder.read("B.tmb"), 0);
    // The name is padded, and the message shows it without the padding. The length 2 is needed
    // because a plain literal would end at its zero byte and strip spaces alone. A name of padding
    // only becomes empty, as npos + 1 is 0.
    first.erase(first.find_last_not_of(std::string(" \0", 2)) + 1);
    EXPECT_EQ(r.err, "part 4: record 1 (" + first + ") of B.tmb sent and read back the same\n");
    // Each part takes 50 bytes, so part 4 starts at (4 - 1) * 50 = 150. Those bytes must now be
    // record 1, the first 50 of the backup.
    EXPECT_EQ(folder.read("module.bin").substr(150, 50), backed_up.substr(0, 50));

    r = run_tool(folder, {"drift", "B.tmb"}, env);
    // drift ends with 1 when a part differs, so a difference is told apart from a clean result
    // without reading the text.
    EXPECT_EQ(r.exit_code, 1) << r.err;
    std::istringstream lines(r.out);
    std::vector<std::string> out;
    for (std::string line; std::getline(lines, line);) out.push_back(line);
    // One heading and six part lines. This must be an ASSERT, since the lines are indexed right
    // after it.
    ASSERT_EQ(out.size(), 7U) << r.out;
    EXPECT_EQ(out[0], "Parts 1 to 6 against records 1 to 6 of B.tmb (record \u2192 part):");
    // The heading is out[0], so the line of part p is out[p] with no shift.
    for (int p : {1, 2, 3, 5, 6}) EXPECT_EQ(out[static_cast<std::size_t>(p)], "part " + std::to_string(p) + ": same");
    // rfind with position 0 is a test for a prefix. This line and the next rely on the timbres
    // backed up from parts 1 and 4 differing in both name and level.
    EXPECT_EQ(out[4].rfind("part 4: Timbre Name \"", 0), 0U) << out[4];
    EXPECT_NE(out[4].find("Timbre Level "), std::string::npos) << out[4];

    r = run_tool(folder, {"send", "B.tmb", "--all"}, env);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "B.tmb: records 1 to 6 sent to parts 1 to 6 and read back the same\n");
    // The whole file is compared, so a part that send --all put in the wrong place would show as
    // well as one it missed.
    EXPECT_EQ(folder.read("module.bin"), backed_up);
    r = run_tool(folder, {"drift", "B.tmb"}, env);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 7);
    EXPECT_EQ(r.out.find("differ"), std::string::npos);
}

// --dry-run reads the parts and tells what would change, and sends nothing:
// the module's log has its six requests and their answers only.
TEST(ModuleSet, DryRunOnlyAsks) {
    test::WorkFolder folder;
    const std::vector<e2e::Timbre> mine = six("MINE", 3);
    std::vector<e2e::Timbre> wanted = mine;
    // One byte of part 2 is changed, so the report must have exactly one part that is not "same",
    // with the old and new value in it.
    wanted[1][26] = static_cast<uint8_t>(mine[1][26] + 5);  // Timbre Level
    std::string state;
    for (const e2e::Timbre& t : mine) state.append(t.begin(), t.end());
    // Written before the tool starts, so the built-in module begins with these six timbres as its
    // memory.
    folder.write("module.bin", state);
    // Seven records, with an extra one in front. Without a first record given, --all takes the
    // last six: 7 - 6 + 1 = 2, hence records 2 to 7 in the report. Starting from record 1 would
    // shift every part by one.
    folder.write("W.tmb", record("OLDER", mine[0]) + library_of(wanted));

    const test::RunResult r = run_tool(folder, {"send", "W.tmb", "--all", "--dry-run"}, built_in(folder));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out,
              "Parts 1 to 6 and records 2 to 7 of W.tmb that would replace them (part \u2192 record):\n"
              "part 1: same\n"
              "part 2: Timbre Level " +
                  std::to_string(mine[1][26]) + " \u2192 " + std::to_string(wanted[1][26]) +
                  "\npart 3: same\npart 4: same\npart 5: same\npart 6: same\n");
    EXPECT_EQ(folder.read("module.bin"), state);
    const std::vector<std::string> log = logged(folder);
    ASSERT_EQ(log.size(), 12U);
    // Requests and answers alternate: part 1 is asked at index 0 and answers at 1, part 2 at 2 and
    // 3, up to 11. Requests are compared whole, answers by their first bytes.
    for (std::size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(log[2 * k], "out " + e2e::hex(e2e::request(static_cast<int>(k + 1))));
        EXPECT_EQ(log[2 * k + 1].rfind("in F0 41 10 2B 12", 0), 0U) << log[2 * k + 1];
    }
}

// A module that drops the data set for part 3: every part gets back what it
// held, and the command names part 3 and what each part holds now.
TEST(ModuleSet, ARefusedPartRollsTheWholeSetBack) {
    e2e::PtyModule module;
    // The two sets differ in every name, so what a part holds at the end tells which of the two it
    // got last.
    const std::vector<e2e::Timbre> held = six("HELD", 1), wanted = six("NEW", 2);
    for (int p = 1; p <= 6; ++p) module.set_part(p, held[static_cast<std::size_t>(p - 1)]);
    // Part 3 goes on answering with its old timbre, so the refusal comes to light only when the
    // tool reads the parts back.
    module.keep_data_sets(3);
    test::WorkFolder folder;
    folder.write("N.tmb", library_of(wanted));

    const test::RunResult r = run_tool(folder, {"send", "N.tmb", "--all", "--gap", "0"}, cable(module));
    EXPECT_EQ(r.exit_code, 1);
    for (int p = 1; p <= 6; ++p) EXPECT_EQ(module.part(p), held[static_cast<std::size_t>(p - 1)]) << "part " << p;
    // Five rounds of six, 30 messages in all: read what is held, send the new set, read it back,
    // send the held set again, and read once more to confirm it. The first round is what makes the
    // way back possible, so it has to come before any data set.
    EXPECT_EQ(hex_all(module.messages()),
              hex_all(then(then(then(then(requests(), sets(wanted)), requests()), sets(held)), requests())));
    // The value sent stands left of the arrow, the value read back right of it.
    EXPECT_NE(r.err.find("qdl55tool: N.tmb: part 3 did not take record 3 (R): Timbre Name \"NEW 3\" \u2192 \"HELD 3\""),
              std::string::npos)
        << r.err;
    // Part 2 did take its record, so it must not be blamed, though it is rolled back with the
    // others.
    EXPECT_EQ(r.err.find("part 2 did not take"), std::string::npos) << r.err;
    // Each part is reported by what it was found to hold, part 3 included, although its content
    // never changed.
    for (int p = 1; p <= 6; ++p)
        EXPECT_NE(r.err.find("qdl55tool: part " + std::to_string(p) + ": holds \"HELD " + std::to_string(p) +
                             "\" again, as before the send\n"),
                  std::string::npos)
            << r.err;
    EXPECT_NE(r.err.find("qdl55tool: N.tmb: records 1 to 6 not taken: the parts as read before were sent back\n"),
              std::string::npos)
        << r.err;
}

// A part that answers slowly, but within the limit each byte, is a part
// like the others.
TEST(ModuleSet, ASlowModuleTakesTheSet) {
    e2e::PtyModule module;
    const std::vector<e2e::Timbre> held = six("HELD", 4), wanted = six("NEW", 5);
    e2e::Answer slow;
    slow.slow_bytes = 4;
    // Four such gaps make 1200 ms, more than the 1000 ms the tool's no-answer message names, while
    // each single one stays below it. A limit on the whole answer would fail here; a limit that
    // starts again with each byte does not.
    slow.slow_gap = std::chrono::milliseconds(300);
    for (int p = 1; p <= 6; ++p)
        module.set_part(p, held[static_cast<std::size_t>(p - 1)], p == 5 ? slow : e2e::Answer{});
    module.keep_data_sets();
    test::WorkFolder folder;
    // Twelve records, the first six equal to what the module holds. Sending those by mistake would
    // leave the parts as they were, and the check of the parts below would catch it.
    folder.write("N.tmb", library_of(held) + library_of(wanted));

    const test::RunResult r = run_tool(folder, {"send", "N.tmb", "--all"}, cable(module));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "N.tmb: records 7 to 12 sent to parts 1 to 6 and read back the same\n");
    for (int p = 1; p <= 6; ++p) EXPECT_EQ(module.part(p), wanted[static_cast<std::size_t>(p - 1)]) << "part " << p;
    // Three rounds and no more: read, send, read back. With the set taken there is nothing to roll
    // back.
    EXPECT_EQ(hex_all(module.messages()), hex_all(then(then(requests(), sets(wanted)), requests())));
}

// A part that never answers before the send: nothing is sent.
TEST(ModuleSet, ASilentPartBeforeTheSendStopsIt) {
    e2e::PtyModule module;
    e2e::Answer silent;
    silent.kind = e2e::Answer::Kind::silent;
    const std::vector<e2e::Timbre> held = six("HELD", 4);
    // Part 1 answers and part 2 does not, so the failure comes after one good read and before the
    // set of old timbres is complete.
    for (int p = 1; p <= 6; ++p)
        module.set_part(p, held[static_cast<std::size_t>(p - 1)], p == 2 ? silent : e2e::Answer{});
    test::WorkFolder folder;
    folder.write("N.tmb", library_of(six("NEW", 1)));
    const test::RunResult r = run_tool(folder, {"send", "N.tmb", "--all"}, cable(module));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("qdl55tool: N.tmb: nothing sent: part 2: the module did not answer"), std::string::npos)
        << r.err;
    // Parts 3 to 6 are not even asked. No data set may go out while a part's old timbre is
    // unknown, since it could not be put back.
    EXPECT_EQ(hex_all(module.messages()), hex_all({e2e::request(1), e2e::request(2)}));
}

// Command lines and libraries that cannot give six records: refused before
// the module hears anything.
TEST(ModuleSet, WhatCannotBeSentIsRefusedFirst) {
    e2e::PtyModule module;
    test::WorkFolder folder;
    folder.write("FIVE.tmb", library_of({e2e::make_timbre("A", 1), e2e::make_timbre("B", 2), e2e::make_timbre("C", 3),
                                         e2e::make_timbre("D", 4), e2e::make_timbre("E", 5)}));
    folder.write("SIX.tmb", library_of(six("S", 1)));
    // Exit code 2 is for a command line that is wrong in itself, such as part 7 or channel 17.
    // Code 1 is for a well-formed one that the library cannot satisfy: --all 2 needs records 2 to
    // 7, and SIX.tmb ends at 6.
    const struct {
        std::vector<std::string> args;
        int exit_code;
        std::string message;
    } cases[] = {
        {{"send", "FIVE.tmb", "--all"}, 1, "FIVE.tmb: 5 records; six are needed, one a part"},
        {{"drift", "FIVE.tmb"}, 1, "FIVE.tmb: 5 records; six are needed, one a part"},
        {{"send", "SIX.tmb", "--all", "2"}, 1, "SIX.tmb: records 2 to 7 needed, but it has 6"},
        {{"send", "SIX.tmb", "--all", "7"}, 1, "SIX.tmb: no record 7; the library has 6 records"},
        {{"send", "SIX.tmb", "--all", "0"}, 2, "a record number is a whole number from 1"},
        {{"send", "SIX.tmb", "--all", "--gap", "x"}, 2, "--gap must be a number from 0 to 10000"},
        {{"send", "SIX.tmb", "1", "2", "--dry-run"}, 2, "--dry-run and --gap go with --all or --module"},
        {{"send", "SIX.tmb", "7", "2"}, 1, "SIX.tmb: no record 7; the library has 6 records"},
        {{"send", "SIX.tmb", "1", "7"}, 2, "the part must be a number from 1 to 6"},
        {{"send", "SIX.tmb", "--all", "1", "2"}, 2, "a library and at most a first record expected"},
        {{"play", "--channel", "17"}, 2, "--channel must be a number from 1 to 16"},
        {{"play", "--velocity", "0"}, 2, "--velocity must be a number from 1 to 127"},
        {{"play", "--note", "128"}, 2, "--note must be a number from 0 to 127"},
    };
    for (const auto& c : cases) {
        // Names the failing case by its first two arguments, so every case needs at least two.
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const test::RunResult r = run_tool(folder, c.args, cable(module));
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // One module serves all the cases, so this single check after the loop covers each of them.
    EXPECT_TRUE(module.messages().empty());
}

TEST(ModuleSend, ARecordOfALibraryGoesToThePartNamed) {
    e2e::PtyModule module;
    const e2e::Timbre two = e2e::make_timbre("SECOND", 9);
    // The part starts with another timbre, so a data set that went elsewhere would make the read
    // back differ and the command fail.
    module.set_part(5, e2e::make_timbre("OLD", 1));
    module.keep_data_sets();
    test::WorkFolder folder;
    folder.write("L.tmb", record("FIRST", e2e::make_timbre("FIRST", 8)) + record("SECOND", two));
    const test::RunResult r = run_tool(folder, {"send", "L.tmb", "2", "5", "--verify"}, cable(module));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "part 5: record 2 (SECOND) of L.tmb sent and read back the same\n");
    // One data set and one request, both for part 5: sending a single record with --verify neither
    // reads the part beforehand nor touches the other parts.
    EXPECT_EQ(hex_all(module.messages()), hex_all({e2e::timbre_set(5, two), e2e::request(5)}));
}

// The note's exact bytes at the far end, and in the built-in module's log.
TEST(ModulePlay, NoteOnWaitNoteOff) {
    e2e::PtyModule module;
    test::WorkFolder folder;
    // Channels count from 1 on the command line and from 0 in the status byte, so channel 10 gives
    // 0x99 for note on and 0x89 for note off. Note 36 is 0x24 and velocity 127 is 0x7F; the note
    // off carries 0x40 whatever the velocity was.
    test::RunResult r = run_tool(
        folder, {"play", "--channel", "10", "--note", "36", "--velocity", "127", "--length", "0"}, cable(module));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "channel 10: note 36 played at velocity 127 for 0 ms\n");
    // Bytes outside exclusive messages come one at a time.
    EXPECT_EQ(hex_all(module.messages()), hex_all({{0x99}, {0x24}, {0x7F}, {0x89}, {0x24}, {0x40}}));

    // Without options the bytes show the defaults: channel 1, note 60 (0x3C) and velocity 100
    // (0x64).
    r = run_tool(folder, {"play"}, built_in(folder));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(logged(folder), (std::vector<std::string>{"out 90 3C 64", "out 80 3C 40"}));
    const std::string log = folder.read("midi.log");
    // Each log line starts with its time in milliseconds, and stol stops at the space after it.
    // The second line, found after the first newline, is the note off; the log as a whole starts
    // with the note on.
    const long off_ms = std::stol(log.substr(log.find('\n') + 1));
    // A lower bound only, as a busy machine may wait longer than asked.
    EXPECT_GE(off_ms - std::stol(log), 500) << log;
}

// DEVICE operands are listed and probed with the rest: the module among
// them is found, a silent device is not.
TEST(ModulePorts, TheProbeFindsThePseudoTerminalModule) {
    // No part of quiet is given a timbre, and the test counts on it staying silent when probed.
    e2e::PtyModule module, quiet;
    module.set_part(1, e2e::make_timbre("ONE", 1));
    test::WorkFolder folder;
    // Drops the seven characters of "device:", because the ports command takes bare paths as
    // operands.
    const std::string at = module.setting().substr(7), silent = quiet.setting().substr(7);
    // A server name that does not exist keeps the result the same on machines where JACK is
    // running.
    const std::map<std::string, std::string> no_jack = {{"JACK_DEFAULT_SERVER", "qdl55-test-no-such-server"}};

    test::RunResult r = run_tool(folder, {"ports", at, silent}, no_jack);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.rfind("QDL55_MIDI=module                       both     the built-in sound module\n", 0), 0U)
        << r.out;
    // The space after the path ends the match, so that a device ending in 1 is not mistaken for
    // one ending in 12.
    EXPECT_NE(r.out.find("QDL55_MIDI=device:" + at + " "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("jack: no JACK server running (server \"qdl55-test-no-such-server\")\n"), std::string::npos)
        << r.out;
    // Listing alone must not send anything; only --probe may.
    EXPECT_TRUE(module.messages().empty());

    r = run_tool(folder, {"ports", "--probe", at, silent}, no_jack);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Reads r by reference, so it searches the output of the latest run. A device that is not
    // listed gives an empty string, which then fails the checks on its text.
    const auto line_of = [&](const std::string& device) {
        const std::size_t from = r.out.find("QDL55_MIDI=device:" + device + " ");
        return from == std::string::npos ? std::string() : r.out.substr(from, r.out.find('\n', from) - from);
    };
    EXPECT_NE(line_of(at).find("both     answered as the module"), std::string::npos) << r.out;
    EXPECT_NE(line_of(silent).find("both     no answer"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("not asked: built in, always answers"), std::string::npos) << r.out;
    // A probe is a single request for part 1, sent once to each device whether or not it answers.
    EXPECT_EQ(hex_all(module.messages()), hex_all({e2e::request(1)}));
    EXPECT_EQ(hex_all(quiet.messages()), hex_all({e2e::request(1)}));

    // Neither operand can answer now, one being silent and the other impossible to open, so the
    // exit code is 1. The JSON keeps the two apart: "silent" has no reason, "failed" has one under
    // "why".
    r = run_tool(folder, {"ports", "--probe", "--json", silent, "/nonexistent/midi"}, no_jack);
    EXPECT_EQ(r.exit_code, 1) << "no module answered";
    EXPECT_NE(r.out.find("{\"setting\": \"device:" + silent +
                         "\", \"direction\": \"both\", \"about\": \"\", "
                         "\"probe\": \"silent\"}"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\"setting\": \"device:/nonexistent/midi\", \"direction\": \"both\", \"about\": \"\", "
                         "\"probe\": \"failed\", \"why\": \"MIDI device /nonexistent/midi: No such file or directory"),
              std::string::npos)
        << r.out;
    // A system that is absent has no setting to offer, so it is listed with null in place of one.
    EXPECT_NE(r.out.find("{\"setting\": null, \"system\": \"jack\", \"absent\": "), std::string::npos) << r.out;
}

}  // namespace
