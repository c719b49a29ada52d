// read, send --verify and backup against the tests' own module at the far end
// of a pseudo-terminal.
#include "tests/support/pty_module.h"
#include "tests/tool/tool_fixture.h"

namespace {

using namespace tool_test;
using e2e::Answer;
using e2e::hex_all;

std::map<std::string, std::string> cable(const e2e::PtyModule& module) { return {{"QDL55_MIDI", module.setting()}}; }

TEST(ModuleRead, WritesTheAnswerOfThePartAsASyxFile) {
    e2e::PtyModule module;
    const e2e::Timbre three = e2e::make_timbre("THIRD PART", 3);
    Answer noisy;
    noisy.before = {0xFE, 0x00};
    noisy.inside = {{10, {0xF8}}};
    module.set_part(3, three, noisy);
    test::WorkFolder folder;

    const test::RunResult r = run_tool(folder, {"read", "3", "-o", "p3.syx"}, cable(module));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(folder.read("p3.syx"), as_string(e2e::timbre_set(3, three)));
    EXPECT_EQ(hex_all(module.messages()), hex_all({e2e::request(3)}));
}

TEST(ModuleRead, ASilentOrBrokenOffModuleIsAnErrorAndWritesNothing) {
    for (const Answer::Kind kind : {Answer::Kind::silent, Answer::Kind::partial}) {
        e2e::PtyModule module;
        Answer answer;
        answer.kind = kind;
        answer.partial_bytes = 20;
        module.set_part(2, e2e::make_timbre("SILENT", 2), answer);
        test::WorkFolder folder;
        const test::RunResult r = run_tool(folder, {"read", "2", "-o", "p2.syx"}, cable(module));
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find("part 2: the module did not answer within 1000 ms (QDL55_MIDI=device:"), std::string::npos)
            << r.err;
        EXPECT_FALSE(folder.exists("p2.syx"));
    }
}

// read from a module that never stops sending, or answers awkwardly: the
// timbre whole, or the no-answer error about a second after the request.
class RestlessModuleRead : public ::testing::TestWithParam<e2e::RestlessModule> {};

TEST_P(RestlessModuleRead, WritesTheTimbreOrSaysNoAnswer) {
    const e2e::RestlessModule& c = GetParam();
    e2e::PtyModule module;
    const e2e::Timbre t = e2e::make_timbre("RESTLESS", 5);
    e2e::set_up(module, c, t);
    test::WorkFolder folder;
    const test::RunResult r = test::run_command(
        e2e::with_kill_timeout({QDL55_TOOL_BINARY, "read", "2", "-o", "p2.syx"}), cable(module), folder.path());
    ASSERT_NE(r.exit_code, 137) << "still waiting after 20 s";
    if (c.answered) {
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(folder.read("p2.syx"), as_string(e2e::timbre_set(2, t)));
    } else {
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find("part 2: the module did not answer within 1000 ms"), std::string::npos) << r.err;
        EXPECT_FALSE(folder.exists("p2.syx"));
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, RestlessModuleRead, ::testing::ValuesIn(e2e::restless_modules()), e2e::restless_name);

TEST(ModuleRead, AFloodingDeviceIsNoAnswerAndIsTold) {
    test::WorkFolder folder;
    const test::RunResult r = test::run_command(
        e2e::with_kill_timeout(e2e::with_memory_cap({QDL55_TOOL_BINARY, "read", "1", "-o", "p1.syx"})),
        {{"QDL55_MIDI", "device:/dev/zero"}}, folder.path());
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("bytes of MIDI IN lost: more came in than the interface could hold\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("part 1: the module did not answer within 1000 ms (QDL55_MIDI=device:/dev/zero)"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(folder.exists("p1.syx"));
}

// A .syx file named as the device is MIDI IN only: the request never lands in it.
// The capture holds no data set: one still crossing when the request goes out
// would be the answer, as from a module, and the test would depend on timing.
TEST(ModuleRead, ARegularFileAsTheDeviceIsNeverWritten) {
    test::WorkFolder folder;
    const std::string bank = as_string({0x90, 0x3C, 0x40, 0x80, 0x3C, 0x00, 0xC0, 0x05});
    folder.write("bank.syx", bank);
    const test::RunResult r = run_tool(folder, {"read", "1", "-o", "x.syx"}, {{"QDL55_MIDI", "device:bank.syx"}});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(
        r.err,
        "QDL55_MIDI=device:bank.syx: a regular file: read as MIDI IN and never written; what the program sends "
        "goes nowhere\nqdl55tool: part 1: the module did not answer within 1000 ms (QDL55_MIDI=device:bank.syx)\n");
    EXPECT_EQ(folder.read("bank.syx"), bank);
    EXPECT_FALSE(folder.exists("x.syx"));
}

TEST(ModuleRead, ACableThatCannotBeOpenedOrSetIsReported) {
    test::WorkFolder folder;
    test::RunResult r = run_tool(folder, {"read", "1", "-o", "x.syx"}, {{"QDL55_MIDI", "device:/nonexistent/midi"}});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("MIDI device /nonexistent/midi: No such file or directory"), std::string::npos) << r.err;
    r = run_tool(folder, {"read", "1", "-o", "x.syx"}, {{"QDL55_MIDI", "none"}});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("no MIDI interface answered"), std::string::npos) << r.err;
    r = run_tool(folder, {"read", "1", "-o", "x.syx"}, {{"QDL55_MPU_IRQ", "4"}});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("QDL55_MPU_IRQ=4"), std::string::npos) << r.err;
    EXPECT_FALSE(folder.exists("x.syx"));
}

// The module answers with what the test gave it, so a difference from the
// file shows as one.
TEST(ModuleSend, VerifyReadsThePartBackAndComparesIt) {
    const e2e::Timbre sent = e2e::make_timbre("SENT", 5);
    e2e::Timbre other = sent;
    other[26] = static_cast<uint8_t>(other[26] + 1);
    struct Case {
        const char* what;
        e2e::Timbre in_module;
        int exit_code;
    };
    for (const Case& c : {Case{"same", sent, 0}, Case{"level differs", other, 1}}) {
        SCOPED_TRACE(c.what);
        e2e::PtyModule module;
        module.set_part(4, c.in_module);
        test::WorkFolder folder;
        folder.write("t.syx", as_string(e2e::timbre_set(1, sent)));
        const test::RunResult r = run_tool(folder, {"send", "t.syx", "4", "--verify"}, cable(module));
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        // Sent to the part named, whatever part the file was for; then asked back.
        EXPECT_EQ(hex_all(module.messages()), hex_all({e2e::timbre_set(4, sent), e2e::request(4)}));
        if (c.exit_code == 1) {
            EXPECT_NE(r.err.find("part 4 differs from t.syx at byte 26 (" + std::to_string(sent[26]) + " sent, " +
                                 std::to_string(other[26]) + " read)"),
                      std::string::npos)
                << r.err;
        }
    }
}

TEST(ModuleSend, WithoutVerifyOnlyTheDataSetGoesOut) {
    e2e::PtyModule module;
    const e2e::Timbre t = e2e::make_timbre("PLAIN", 6);
    test::WorkFolder folder;
    folder.write("t.syx", as_string(e2e::timbre_set(2, t)));
    const test::RunResult r = run_tool(folder, {"send", "t.syx", "6"}, cable(module));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(hex_all(module.messages()), hex_all({e2e::timbre_set(6, t)}));
}

TEST(ModuleSend, ASilentModuleFailsTheVerification) {
    e2e::PtyModule module;
    Answer silent;
    silent.kind = Answer::Kind::silent;
    module.set_part(1, e2e::make_timbre("X", 1), silent);
    test::WorkFolder folder;
    folder.write("t.syx", as_string(e2e::timbre_set(1, e2e::make_timbre("X", 1))));
    const test::RunResult r = run_tool(folder, {"send", "t.syx", "1", "--verify"}, cable(module));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("part 1: the module did not answer"), std::string::npos) << r.err;
}

TEST(ModuleSend, AFileWithoutExactlyOneGoodTimbreIsNotSent) {
    e2e::PtyModule module;
    test::WorkFolder folder;
    const e2e::Bytes one = e2e::timbre_set(1, e2e::make_timbre("ONE", 1));
    e2e::Bytes bad = one;
    bad[30] = static_cast<uint8_t>(bad[30] ^ 1);
    folder.write("two.syx", as_string(one) + as_string(one));
    folder.write("bad.syx", as_string(bad));
    test::RunResult r = run_tool(folder, {"send", "two.syx", "1"}, cable(module));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("two.syx: holds 2 timbres; send takes one"), std::string::npos) << r.err;
    r = run_tool(folder, {"send", "bad.syx", "1"}, cable(module));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("bad.syx: message at byte 0: bad checksum"), std::string::npos) << r.err;
    EXPECT_TRUE(module.messages().empty());
}

TEST(ModuleBackup, AppendsAllSixPartsNamedFromTheirTimbres) {
    e2e::PtyModule module;
    std::vector<e2e::Timbre> parts;
    for (int p = 1; p <= 6; ++p) {
        parts.push_back(e2e::make_timbre("part " + std::to_string(p), static_cast<uint8_t>(p)));
        module.set_part(p, parts.back());
    }
    test::WorkFolder folder;
    const std::string existing = record("KEPT", block("KEPT", 1));
    folder.write("B.tmb", existing);
    const test::RunResult r = run_tool(folder, {"backup", "B.tmb"}, cable(module));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string expected = existing;
    for (int p = 1; p <= 6; ++p) expected += record(typed("PART " + std::to_string(p)), parts[p - 1]);
    EXPECT_EQ(folder.read("B.tmb"), expected);
    std::vector<e2e::Bytes> asked;
    for (int p = 1; p <= 6; ++p) asked.push_back(e2e::request(p));
    EXPECT_EQ(hex_all(module.messages()), hex_all(asked));
}

TEST(ModuleBackup, NothingIsAddedUnlessAllSixAnswer) {
    e2e::PtyModule module;
    Answer silent;
    silent.kind = Answer::Kind::silent;
    for (int p = 1; p <= 6; ++p)
        module.set_part(p, e2e::make_timbre("P", static_cast<uint8_t>(p)), p == 4 ? silent : Answer{});
    test::WorkFolder folder;
    const test::RunResult r = run_tool(folder, {"backup", "NEW.tmb"}, cable(module));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("part 4: the module did not answer"), std::string::npos) << r.err;
    EXPECT_FALSE(folder.exists("NEW.tmb"));
    EXPECT_EQ(module.messages().size(), 4U) << "parts 5 and 6 are not asked after the silent one";
}

TEST(ModuleBackup, AFullLibraryIsRefusedBeforeTheModuleIsAsked) {
    e2e::PtyModule module;
    test::WorkFolder folder;
    std::string lib;
    for (int i = 0; i < 155; ++i) lib += record("R", block("R", static_cast<uint8_t>(i % 100)));
    folder.write("FULL.tmb", lib);
    const test::RunResult r = run_tool(folder, {"backup", "FULL.tmb"}, cable(module));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("FULL.tmb: 155 records and 6 more would pass the limit of 160"), std::string::npos) << r.err;
    EXPECT_EQ(folder.read("FULL.tmb"), lib);
    EXPECT_TRUE(module.messages().empty());
}

// The built-in module keeps what it was sent, so the round trip closes there too.
TEST(ModuleSend, TheBuiltInModuleTakesTheTimbre) {
    test::WorkFolder folder;
    const e2e::Timbre t = e2e::make_timbre("BUILT IN", 7);
    folder.write("t.syx", as_string(e2e::timbre_set(1, t)));
    const std::map<std::string, std::string> env = {{"QDL55_MIDI", "module"},
                                                    {"QDL55_MODULE_STATE", (folder / "module.bin").string()}};
    test::RunResult r = run_tool(folder, {"send", "t.syx", "5", "--verify"}, env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    r = run_tool(folder, {"read", "5", "-o", "back.syx"}, env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(folder.read("back.syx"), as_string(e2e::timbre_set(5, t)));
}

}  // namespace
