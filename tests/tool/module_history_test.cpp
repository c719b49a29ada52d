// The module's history in the store: send --all records the six parts it
// replaces, history --module lists them, restore --module and send --module
// give them back; with the store off nothing is recorded.
#include <algorithm>

#include "tests/support/pty_module.h"
#include "tests/tool/tool_fixture.h"

namespace {

using namespace tool_test;

// The module's memory is kept in module.bin, so one run of the tool finds what the run before it
// sent. The data folder also lies in the work folder, which lets a test see whether anything was
// put there.
std::map<std::string, std::string> built_in(const test::WorkFolder& folder, bool store = true) {
    return {{"QDL55_MIDI", "module"},
            {"QDL55_MODULE_STATE", (folder / "module.bin").string()},
            {"XDG_DATA_HOME", (folder / "data").string()},
            {"QDL55_STORE", store ? (folder / "store.sqlite").string() : "none"}};
}

// The timbres are named "NEW 1" to "NEW 6" and their seeds lie 7 apart: seed 9 gives 16, 23 and so
// on up to 51. Sets made from seeds 1 and 2 have no seed in common, so no timbre of one can pass
// for one of the other.
std::vector<e2e::Timbre> six(const std::string& name, uint8_t seed) {
    std::vector<e2e::Timbre> out;
    for (int p = 1; p <= 6; ++p)
        out.push_back(e2e::make_timbre(name + " " + std::to_string(p), static_cast<uint8_t>(seed + 7 * p)));
    return out;
}

// Record k goes to part k, so the order of the timbres matters. Their entry names are all "R".
std::string library_of(const std::vector<e2e::Timbre>& timbres) {
    std::string lib;
    for (const e2e::Timbre& t : timbres) lib += record("R", t);
    return lib;
}

// The same timbres as module.bin holds them: part after part, without entry names.
std::string memory_of(const std::vector<e2e::Timbre>& timbres) {
    std::string state;
    for (const e2e::Timbre& t : timbres) state.append(t.begin(), t.end());
    return state;
}

// Counts newlines, so a last line without one is not counted. The history prints one line for each
// version, which makes this the number of versions.
std::size_t lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// backup, a set sent over it, the set it replaced recorded, listed, written
// out and sent back; drift against the backup is clean again.
TEST(ModuleHistory, WhatASendReplacedComesBack) {
    test::WorkFolder folder;
    const auto env = built_in(folder);
    // Asked before anything was sent, the history has to say that there is no version yet.
    test::RunResult r = run_tool(folder, {"history", "--module"}, env);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "qdl55tool: the module: no version in the store " + (folder / "store.sqlite").string() +
                         " (send LIB --all records one)\n");

    ASSERT_EQ(run_tool(folder, {"backup", "B.tmb"}, env).exit_code, 0);
    std::string first_memory;
    // data_of() counts records from 0. The data of the six joined together is the module's memory
    // before the first send, kept to compare with module.bin later.
    for (std::size_t k = 0; k < 6; ++k) first_memory += data_of(folder.read("B.tmb"), k);
    const std::vector<e2e::Timbre> fresh = six("NEW", 9);
    folder.write("N.tmb", library_of(fresh));
    // This send records the set it replaces, so version 1 is the old set and not the one in N.tmb.
    r = run_tool(folder, {"send", "N.tmb", "--all"}, env);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "N.tmb: records 1 to 6 sent to parts 1 to 6 and read back the same\n");
    ASSERT_EQ(folder.read("module.bin"), memory_of(fresh));

    r = run_tool(folder, {"history", "--module"}, env);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(lines(r.out), 1U) << r.out;
    EXPECT_EQ(r.out.substr(0, 3), "1  ");
    EXPECT_NE(r.out.find("  qdl55tool send N.tmb --all: 6 records\n"), std::string::npos) << r.out;
    r = run_tool(folder, {"history", "--module", "--json"}, env);
    EXPECT_NE(r.out.find("\"program\": \"qdl55tool\", \"command\": \"send N.tmb --all\", \"action\": \"change\", "
                         "\"records\": 6"),
              std::string::npos)
        << r.out;

    // The recorded set is the backup, names and all.
    r = run_tool(folder, {"restore", "--module", "1", "-o", "R.tmb"}, env);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "R.tmb: version 1 of the module (6 records) written\n");
    EXPECT_EQ(folder.read("R.tmb"), folder.read("B.tmb"));

    // The module now holds the new set, so it has to differ from the backup; after version 1 is
    // sent back the same command finds no difference.
    EXPECT_EQ(run_tool(folder, {"drift", "B.tmb"}, env).exit_code, 1);
    r = run_tool(folder, {"send", "--module", "1"}, env);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "the module: version 1 sent to parts 1 to 6 and read back the same\n");
    EXPECT_EQ(folder.read("module.bin"), first_memory);
    r = run_tool(folder, {"drift", "B.tmb"}, env);
    EXPECT_EQ(r.exit_code, 0) << r.out;

    // That send recorded what it replaced in turn; a set the newest version
    // holds already is not recorded again.
    ASSERT_EQ(run_tool(folder, {"send", "B.tmb", "--all"}, env).exit_code, 0);
    // Version 2 is the new set, replaced by send --module 1. The first send of B.tmb replaced the
    // old set, which differs from version 2 and so became version 3. This second send replaces the
    // same set again, equal to version 3, and adds nothing.
    ASSERT_EQ(run_tool(folder, {"send", "B.tmb", "--all"}, env).exit_code, 0);
    r = run_tool(folder, {"history", "--module"}, env);
    ASSERT_EQ(lines(r.out), 3U) << r.out;
    EXPECT_NE(r.out.find("2  "), std::string::npos);
    EXPECT_NE(r.out.find(" qdl55tool send --module 1: 6 records, 6 added, 6 removed\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" qdl55tool send B.tmb --all: 6 records, 6 added, 6 removed\n"), std::string::npos) << r.out;
    // Each version is listed with the command that replaced it, so version 2, listed under send
    // --module 1, holds the timbres sent from N.tmb.
    ASSERT_EQ(run_tool(folder, {"restore", "--module", "2", "-o", "FRESH.tmb"}, env).exit_code, 0);
    for (std::size_t k = 0; k < 6; ++k)
        EXPECT_EQ(data_of(folder.read("FRESH.tmb"), k), std::string(fresh[k].begin(), fresh[k].end())) << k;

    // Two versions compared, and a version against the newest.
    r = run_tool(folder, {"history", "--module", "--diff", "1", "3"}, env);
    // Versions 1 and 3 both hold the set the module started with, so there is no difference and
    // the exit code is 0.
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    r = run_tool(folder, {"history", "--module", "--diff", "2"}, env);
    // With one number the other side is the newest version, 3. It holds the old set and version 2
    // the new one, so the exit code is 1.
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("the module version 2"), std::string::npos) << r.out;
}

// With the store off send --all says only what it did and leaves no store;
// a store that cannot be used is one line, and the send goes on.
TEST(ModuleHistory, NoStoreCostsNoSend) {
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "a damaged store" : "the store off");
        test::WorkFolder folder;
        // A run of 4096 letters is no SQLite database, so the file is there but cannot be opened
        // as a store.
        if (damaged) folder.write("store.sqlite", std::string(4096, 'x'));
        const std::vector<e2e::Timbre> fresh = six("NEW", 2);
        folder.write("N.tmb", library_of(fresh));
        // The flag also switches the store on: only the damaged case is given the path, the other
        // gets "none".
        const test::RunResult r = run_tool(folder, {"send", "N.tmb", "--all"}, built_in(folder, damaged));
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(folder.read("module.bin"), memory_of(fresh));
        const std::string done = "N.tmb: records 1 to 6 sent to parts 1 to 6 and read back the same\n";
        if (damaged) {
            // rfind() with position 0 matches at the start only, so the message about the store
            // has to come first.
            EXPECT_EQ(r.err.rfind("qdl55tool: store " + (folder / "store.sqlite").string() + ": cannot use: ", 0), 0U)
                << r.err;
            EXPECT_EQ(lines(r.err), 2U) << r.err;
            EXPECT_EQ(r.err.substr(r.err.size() - done.size()), done);
        } else {
            EXPECT_EQ(r.err, done);
            // No store may turn up in the default data folder either when it is switched off.
            EXPECT_FALSE(folder.exists("data"));
            EXPECT_FALSE(folder.exists("store.sqlite"));
        }
    }
}

// send --module goes the safe way: a part that does not take its timbre
// sends the six read first back, named by the version's records.
TEST(ModuleHistory, ARefusedVersionRollsBack) {
    e2e::PtyModule module;
    const std::vector<e2e::Timbre> held = six("HELD", 1), fresh = six("NEW", 2);
    // Parts count from 1 and the vector from 0.
    for (int p = 1; p <= 6; ++p) module.set_part(p, held[static_cast<std::size_t>(p - 1)]);
    module.keep_data_sets();
    test::WorkFolder folder;
    folder.write("N.tmb", library_of(fresh));
    const std::map<std::string, std::string> env = {{"QDL55_MIDI", module.setting()},
                                                    {"QDL55_STORE", (folder / "store.sqlite").string()}};
    // This send has to succeed: it records the HELD set as version 1 and leaves the NEW set in the
    // module, which is what the rollback must bring back.
    ASSERT_EQ(run_tool(folder, {"send", "N.tmb", "--all", "--gap", "0"}, env).exit_code, 0);

    // From here on part 4 keeps what it has, so the version sent next fails at that part.
    module.keep_data_sets(4);
    const test::RunResult r = run_tool(folder, {"send", "--module", "1", "--gap", "0"}, env);
    EXPECT_EQ(r.exit_code, 1);
    // All six parts are checked, not just the fourth, since parts that did take their timbre have
    // to be put back too.
    for (int p = 1; p <= 6; ++p) EXPECT_EQ(module.part(p), fresh[static_cast<std::size_t>(p - 1)]) << "part " << p;
    EXPECT_NE(r.err.find("qdl55tool: the module: part 4 did not take record 4 (HELD 4) of version 1: Timbre Name "
                         "\"HELD 4\" \u2192 \"NEW 4\""),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("qdl55tool: the module: version 1 not taken: the parts as read before were sent back\n"),
              std::string::npos)
        << r.err;
}

// Command lines that cannot be done: refused before the module hears anything.
TEST(ModuleHistory, WhatCannotBeDoneIsRefused) {
    e2e::PtyModule module;
    test::WorkFolder folder;
    folder.write("N.tmb", library_of(six("NEW", 2)));
    const std::string store = (folder / "store.sqlite").string();
    // An empty store means the path in the work folder, while "none" switches it off. Exit code 2
    // marks a command line that is wrong in itself, 1 one that is well formed but finds no version
    // to use.
    const struct {
        std::vector<std::string> args;
        const char* store;
        int exit_code;
        std::string message;
    } cases[] = {
        {{"history", "--module", "N.tmb"}, "", 2, "no library with --module"},
        {{"history", "--module", "--diff", "1", "2", "3"}, "", 2, "at most a second version expected with --module"},
        {{"restore", "--module", "1"}, "", 2, "--module needs -o OUT.tmb"},
        {{"restore", "--module", "-o", "R.tmb"}, "", 2, "a version expected with --module"},
        {{"send", "N.tmb", "--all", "--module"}, "", 2, "--all or --module, not both"},
        {{"send", "--module", "0"}, "", 2, "the version must be a number from 1"},
        {{"send", "--module", "1"}, "none", 1, "qdl55tool: the store is off (QDL55_STORE=none)\n"},
        {{"send", "--module", "1"}, "", 1, "qdl55tool: the module: no version in the store " + store},
        {{"restore", "--module", "1", "-o", "R.tmb"}, "", 1, "qdl55tool: the module: no version in the store"},
    };
    for (const auto& c : cases) {
        // The trace reads three words, so each case needs at least that many.
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
        const test::RunResult r =
            run_tool(folder, c.args, {{"QDL55_MIDI", module.setting()}, {"QDL55_STORE", *c.store ? c.store : store}});
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // One module and one folder serve all the cases, so these two checks after the loop cover
    // every command line above.
    EXPECT_TRUE(module.messages().empty());
    EXPECT_FALSE(folder.exists("R.tmb"));
}

}  // namespace
