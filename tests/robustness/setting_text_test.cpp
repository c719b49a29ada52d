// What the user typed into a setting (or a key script) comes back in messages
// on a terminal: shown so that no byte of it is obeyed there, an escape
// sequence, a bell or a C1 control, in every setting and in both programs
// that read them.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/machine/shown.h"
#include "tests/support/harness.h"

namespace {

TEST(SettingText, ControlBytesAreShownAsHexAndCharactersStay) {
    struct Case {
        std::string value, shown;
    };
    const Case cases[] = {
        {"/x/\x1B[31mRED\a", "/x/\\x1B[31mRED\\x07"},
        {"a\x7F"
         "b\n",
         "a\\x7Fb\\x0A"},
        {"\x9B"
         "2J",
         "\\x9B2J"},  // a C1 control as one byte
        {"\xC2\x9B"
         "2J",
         "\\xC2\\x9B2J"},                                                  // the same in UTF-8
        {"\xC2\xA0\xC3\xA9\xE2\x82\xAC", "\xC2\xA0\xC3\xA9\xE2\x82\xAC"},  // no-break space, e acute, euro
        {"\xF0\x9F\x8E\xB9", "\xF0\x9F\x8E\xB9"},                          // four bytes
        {"\xC3", "\\xC3"},                                                 // cut short at the end
        {"\xC3(", "\\xC3("},                                               // cut short by another character
        {"\xC0\xAF", "\\xC0\\xAF"},                                        // too long a form of '/'
        {"\xE0\x80\xAF", "\\xE0\\x80\\xAF"},
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},           // a surrogate half
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // past U+10FFFF
        {"C:\\midi", "C:\\midi"},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::shown(c.value), c.shown) << c.shown;
}

// Every setting with an escape sequence and a bell in its value, for the
// editor and for qdl55tool read: the run ends with its message, and standard
// error holds the value as \x1B and \x07, never the bytes themselves.
TEST(SettingText, EverySettingsValueIsShownEscaped) {
    const std::string odd = "\x1B[31mRED\a";
    const std::string odd_shown = "\\x1B[31mRED\\x07";
    enum Programs { editor = 1, tool = 2, both = 3 };
    struct Row {
        const char* setting;
        std::string value;
        Programs programs;
        int exit_code;
    };
    const std::vector<Row> rows = {
        {"QDL55_SCREEN", "headless" + odd, both, 2},
        {"QDL55_VIDEO", "vga" + odd, both, 2},
        {"QDL55_KEYS", "/nonexistent/" + odd, editor, 2},
        {"QDL55_SOUND_LOG", "/nonexistent/" + odd + "/sound", editor, 2},
        {"QDL55_MIDI", "module" + odd, both, 2},
        {"QDL55_MIDI", "device:/nonexistent/" + odd, both, 1},
        {"QDL55_MIDI", "alsa:" + odd, both, 1},
        {"QDL55_MIDI", "jack:" + odd, both, 1},
        {"QDL55_MPU_IRQ", "5" + odd, both, 2},
        {"QDL55_MIDI_LOG", "/nonexistent/" + odd + "/midi", both, 2},
        {"QDL55_MODULE_STATE", "/nonexistent/" + odd + "/state", both, 2},
    };
    for (const Row& row : rows) {
        for (const Programs program : {editor, tool}) {
            if ((row.programs & program) == 0) continue;
            SCOPED_TRACE(std::string(row.setting) + "=" + platform::shown(row.value) +
                         (program == editor ? ", qdl55" : ", qdl55tool read"));
            test::WorkFolder folder;
            std::map<std::string, std::string> env;
            std::vector<std::string> argv = {"/usr/bin/timeout", "-s", "KILL", "10"};
            if (program == editor) {
                env = test::headless_settings(folder, "alt-f q", "hercules");
                argv.push_back(QDL55_BINARY);
            } else {
                argv.insert(argv.end(), {QDL55_TOOL_BINARY, "read", "1", "-o", "part1.syx"});
            }
            env[row.setting] = row.value;
            const test::RunResult r = test::run_command(argv, env, folder.path());
            EXPECT_EQ(r.exit_code, row.exit_code) << platform::shown(r.err);
            EXPECT_EQ(r.err.find_first_of("\x1B\a"), std::string::npos) << platform::shown(r.err);
            EXPECT_NE(r.err.find(odd_shown), std::string::npos) << platform::shown(r.err);
        }
    }
}

// A key script's words come back in its messages too.
TEST(SettingText, AKeyScriptsWordsAreShownEscaped) {
    for (const std::string& word : {std::string("\x1B[31mRED\a"), std::string("\"\x1B[31m\""), std::string("\a")}) {
        SCOPED_TRACE(platform::shown(word));
        test::WorkFolder folder;
        const test::RunResult r = test::run_command(
            {QDL55_BINARY}, test::headless_settings(folder, "alt-f " + word + " q", "hercules"), folder.path());
        EXPECT_EQ(r.exit_code, 2) << platform::shown(r.err);
        EXPECT_EQ(r.err.find_first_of("\x1B\a"), std::string::npos) << platform::shown(r.err);
        EXPECT_NE(r.err.find(", line 1: "), std::string::npos) << platform::shown(r.err);
    }
}

}  // namespace
