// The built-in module keeps its memory between runs, as a module that stays
// switched on would: without QDL55_MODULE_STATE in the user's state folder,
// with none for one run only. Each case is two runs of qdl55tool: a send with
// --verify, then a read in a process of its own.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/midi/sound_module.h"
#include "tests/tool/tool_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace tool_test;

std::string factory_set(int part) {
    const auto memory = platform::factory_timbres();
    Block b{};
    std::copy(memory[part - 1].begin(), memory[part - 1].end(), b.begin());
    return as_string(data_set(part, b));
}

unsigned mode_of(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

struct Case {
    const char* name;
    // {root} stands for the test's folder; an empty value leaves the variable unset.
    std::map<std::string, std::string> env;
    const char* kept_in;  // the state file, under {root}; nothing when the memory lasts one run
    const char* warning;  // after "qdl55tool: " on standard error, in both runs; nothing for none
};

std::string expand(std::string text, const fs::path& root) {
    for (std::size_t at; (at = text.find("{root}")) != std::string::npos;) text.replace(at, 6, root.string());
    return text;
}

TEST(ModuleState, TheBuiltInModuleKeepsItsMemoryBetweenRunsInTheStateFolder) {
    const std::string run_only = "the built-in module keeps its memory for this run only: ";
    const std::string advice = " (set QDL55_MODULE_STATE to a file of your choice, or to none)\n";
    const Case cases[] = {
        {"in XDG_STATE_HOME, its folders made",
         {{"QDL55_MODULE_STATE", ""}, {"XDG_STATE_HOME", "{root}/state"}},
         "state/qdl55/module-state",
         nullptr},
        {"a relative XDG_STATE_HOME is ignored for ~/.local/state",
         {{"QDL55_MODULE_STATE", ""}, {"XDG_STATE_HOME", "state"}, {"HOME", "{root}/home"}},
         "home/.local/state/qdl55/module-state",
         nullptr},
        {"none: in memory only",
         {{"QDL55_MODULE_STATE", "none"}, {"XDG_STATE_HOME", "{root}/state"}},
         nullptr,
         nullptr},
        {"a state folder that cannot be made",
         {{"QDL55_MODULE_STATE", ""}, {"XDG_STATE_HOME", "{root}/plain"}},
         nullptr,
         "cannot make the folder {root}/plain/qdl55: {root}/plain is not a folder"},
        {"no home folder",
         {{"QDL55_MODULE_STATE", ""}, {"XDG_STATE_HOME", "state"}, {"HOME", ""}},
         nullptr,
         "HOME is not set"},
        {"a state file that is not the module's",
         {{"QDL55_MODULE_STATE", ""}, {"XDG_STATE_HOME", "{root}/odd"}},
         nullptr,
         "{root}/odd/qdl55/module-state: holds 7 bytes, not the 300 of six timbres"},
    };
    const Block sent = block("KEPT", 9);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WorkFolder root;
        for (const char* folder : {"work", "home", "odd/qdl55"}) fs::create_directories(root / folder);
        root.write("plain", "a file, not a folder");
        root.write("odd/qdl55/module-state", "7 bytes");
        std::map<std::string, std::string> env = {{"QDL55_MIDI", "module"}};
        for (const auto& [k, v] : c.env) env[k] = expand(v, root.path());
        const fs::path cwd = root / "work";
        std::ofstream(cwd / "one.syx", std::ios::binary) << as_string(data_set(1, sent));

        const test::RunResult send =
            test::run_command({QDL55_TOOL_BINARY, "send", "one.syx", "3", "--verify"}, env, cwd);
        EXPECT_EQ(send.exit_code, 0) << send.err;
        const test::RunResult read = test::run_command({QDL55_TOOL_BINARY, "read", "3", "-o", "back.syx"}, env, cwd);
        EXPECT_EQ(read.exit_code, 0) << read.err;
        const std::string expected_err =
            c.warning ? "qdl55tool: " + run_only + expand(c.warning, root.path()) + advice : std::string();
        EXPECT_EQ(send.err, expected_err + "part 3: the timbre of one.syx sent and read back the same\n");
        EXPECT_EQ(read.err, expected_err + "back.syx: the timbre of part 3 written\n");

        if (c.kept_in) {
            EXPECT_EQ(test::file_bytes(cwd / "back.syx"), as_string(data_set(3, sent)));
            const fs::path file = root / c.kept_in;
            EXPECT_EQ(test::file_bytes(file).size(), 300U);
            // The folders the program made; the home folder was there.
            for (fs::path folder = file.parent_path(); folder != root.path() && folder != root / "home";
                 folder = folder.parent_path())
                EXPECT_EQ(mode_of(folder), 0700U) << folder;
        } else {
            EXPECT_EQ(test::file_bytes(cwd / "back.syx"), factory_set(3));
            EXPECT_FALSE(fs::exists(root / "state")) << "nothing is made for a memory of one run";
        }
        EXPECT_FALSE(fs::exists(cwd / "state")) << "a relative XDG_STATE_HOME is no folder";
        EXPECT_FALSE(fs::exists(root / "home/.local") && !c.kept_in);
        EXPECT_EQ(root.read("odd/qdl55/module-state"), "7 bytes") << "a file the module cannot use is left alone";
        EXPECT_FALSE(fs::exists(root / "plain/qdl55"));
    }
}

// The editor keeps the module's memory in the same file: what it sends, the
// tool reads back afterwards.
TEST(ModuleState, TheEditorAndTheToolShareTheStateFolder) {
    test::WorkFolder folder;
    const std::map<std::string, std::string> env = {
        {"QDL55_MIDI", "module"}, {"QDL55_MODULE_STATE", ""}, {"XDG_STATE_HOME", (folder / "state").string()}};
    test::RunOptions options;
    options.video = "hercules";
    options.env = env;
    // The editor's timbre at start is all zero bytes: Send timbre to part 2.
    const test::RunResult editor = test::run_headless(folder, "alt-m s 2 enter alt-f q\n", options);
    ASSERT_EQ(editor.exit_code, 0) << editor.err;
    EXPECT_EQ(editor.err, "");
    const test::RunResult read = run_tool(folder, {"read", "2", "-o", "back.syx"}, env);
    ASSERT_EQ(read.exit_code, 0) << read.err;
    EXPECT_EQ(folder.read("back.syx"), as_string(data_set(2, Block{})));
}

}  // namespace
