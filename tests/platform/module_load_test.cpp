// The modules the programs load for a window or a sequencer port: looked for
// beside the program and in lib/qdl55 beside its folder, and one that cannot
// be loaded named in one line with the reason, before the program starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/harness.h"

namespace {

namespace fs = std::filesystem;

// The program under test, in a tree of its own: /proc/self/exe then names the
// link, so the program looks for its modules there and nowhere else.
fs::path place_program(const fs::path& folder, const fs::path& program) {
    fs::create_directories(folder);
    const fs::path placed = folder / program.filename();
    std::error_code e;
    fs::create_hard_link(program, placed, e);
    if (e) fs::copy_file(program, placed);
    return placed;
}

enum class Planted { nothing, text_file, other_module, other_version };

struct Case {
    const char* what;
    const char* program;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> env;
    const char* module;  // the file the program looks for
    Planted planted;
    const char* reason;  // the end of the line
};

const std::map<std::string, std::string> window = {{"QDL55_SCREEN", "window"}, {"SDL_VIDEODRIVER", "dummy"}};

std::map<std::string, std::string> with(std::map<std::string, std::string> env,
                                        const std::map<std::string, std::string>& more) {
    env.insert(more.begin(), more.end());
    return env;
}

TEST(ModuleLoad, AModuleThatCannotBeLoadedIsNamedWithTheReasonInOneLine) {
    // QDL55_VIDEO=cga: a program that wrongly got a window ends at once.
    const std::vector<Case> cases = {
        {"editor, no window module",
         QDL55_BINARY,
         {},
         with(window, {{"QDL55_VIDEO", "cga"}}),
         "qdl55-window.so",
         Planted::nothing,
         "cannot open shared object file: No such file or directory"},
        {"editor, a text file for the window module",
         QDL55_BINARY,
         {},
         with(window, {{"QDL55_VIDEO", "cga"}}),
         "qdl55-window.so",
         Planted::text_file,
         "invalid ELF header"},
        {"editor, the sequencer module for the window module",
         QDL55_BINARY,
         {},
         with(window, {{"QDL55_VIDEO", "cga"}}),
         "qdl55-window.so",
         Planted::other_module,
         "it has no qdl55_window_module (not a module of this program)"},
        {"editor, a window module of another build",
         QDL55_BINARY,
         {},
         with(window, {{"QDL55_VIDEO", "cga"}}),
         "qdl55-window.so",
         Planted::other_version,
         "it was built for another version of the program"},
        {"logo, no window module",
         QDL55_LOGO_PROGRAM,
         {},
         with(window, {{"QDL55_VIDEO", "cga"}}),
         "qdl55-window.so",
         Planted::nothing,
         "cannot open shared object file: No such file or directory"},
        {"editor, no sequencer module",
         QDL55_BINARY,
         {},
         {{"QDL55_MIDI", "alsa"}},
         "qdl55-sequencer.so",
         Planted::nothing,
         "cannot open shared object file: No such file or directory"},
        {"editor, a sequencer module of another build",
         QDL55_BINARY,
         {},
         {{"QDL55_MIDI", "alsa:SC"}},
         "qdl55-sequencer.so",
         Planted::other_version,
         "it was built for another version of the program"},
        {"tool, no sequencer module",
         QDL55_TOOL_BINARY,
         {"read", "1", "-o", "part.syx"},
         {{"QDL55_MIDI", "alsa:SC"}},
         "qdl55-sequencer.so",
         Planted::nothing,
         "cannot open shared object file: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::WorkFolder root;
        const fs::path program = place_program(root / "bin", c.program);
        const fs::path module = root / "lib" / "qdl55" / c.module;
        fs::create_directories(module.parent_path());
        switch (c.planted) {
        case Planted::nothing: break;
        case Planted::text_file: root.write("lib/qdl55/" + std::string(c.module), std::string(200, 'x')); break;
        case Planted::other_module: fs::copy_file(QDL55_SEQUENCER_MODULE, module); break;
        case Planted::other_version: fs::copy_file(QDL55_STALE_MODULE, module); break;
        }
        std::map<std::string, std::string> env = test::headless_settings(root, "alt-f q\n", "hercules");
        for (const auto& [name, value] : c.env) env[name] = value;
        std::vector<std::string> argv = {program.string()};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());

        const test::RunResult r = test::run_command(argv, env, root.path());
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.rfind(program.filename().string() + ": ", 0), 0u) << r.err;
        const std::string line_end = "cannot load " + module.string() + ": " + c.reason;
        EXPECT_NE(r.err.find(line_end), std::string::npos) << r.err << "want: " << line_end;
    }
}

// The logo program of an install lies in lib/qdl55 itself, beside the modules.
TEST(ModuleLoad, AModuleBesideTheProgramIsTaken) {
    test::WorkFolder root;
    const fs::path program = place_program(root / "lib" / "qdl55", QDL55_BINARY);
    fs::copy_file(QDL55_WINDOW_MODULE, root / "lib" / "qdl55" / "qdl55-window.so");
    const test::RunResult r = test::run_command(
        {program.string()}, {{"QDL55_SCREEN", "window"}, {"SDL_VIDEODRIVER", "dummy"}, {"QDL55_VIDEO", "cga"}},
        root.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("not supported"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
}

}  // namespace
