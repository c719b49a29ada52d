// -h, --help and --version of the three programs and the launcher: printed,
// and the program ends without starting its screen or making a folder. Were
// the editor to start, its key script would quit it at once with its closing
// line on standard output.
#include <filesystem>

#include "tests/tool/tool_fixture.h"

namespace {

namespace fs = std::filesystem;

std::string first_line(const std::string& text) {
    const std::size_t end = text.find('\n');
    return end == std::string::npos ? text : text.substr(0, end + 1);
}

// Every name under folder, relative to it: what a run left there.
std::vector<std::string> tree(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder)) names.push_back(fs::relative(e, folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ProgramOptions, HelpAndVersionPrintAndEnd) {
    const std::string version = QDL55_VERSION;
    struct Program {
        const char* name;
        const char* path;
    };
    const Program programs[] = {{"qdl55", QDL55_BINARY},
                                {"qdl55lgo", QDL55_LOGO_PROGRAM},
                                {"qdl55tool", QDL55_TOOL_BINARY},
                                {"qdl55-start", QDL55_START_SCRIPT}};
    for (const Program& p : programs) {
        for (const std::string option : {"-h", "--help", "--version"}) {
            SCOPED_TRACE(std::string(p.name) + " " + option);
            test::WorkFolder root;
            fs::create_directories(root / "home");
            fs::create_directories(root / "work");
            std::map<std::string, std::string> env =
                test::headless_settings(root, "alt-f q\n", "hercules",
                                        {{"HOME", (root / "home").string()},
                                         {"XDG_DATA_HOME", (root / "data").string()},
                                         {"XDG_STATE_HOME", (root / "state").string()},
                                         {"QDL55_MODULE_STATE", ""}});
            const std::vector<std::string> before = tree(root.path());
            const test::RunResult r = test::run_command({p.path, option}, env, root / "work");
            EXPECT_EQ(r.exit_code, 0);
            EXPECT_EQ(r.err, "");
            if (option == "--version") {
                EXPECT_EQ(r.out, std::string(p.name) + " " + version + "\n");
            } else {
                EXPECT_EQ(first_line(r.out).rfind("Usage: " + std::string(p.name) + " ", 0), 0U) << r.out;
            }
            EXPECT_EQ(tree(root.path()), before) << "a folder or file was made";
        }
    }
}

TEST(ProgramOptions, OtherArgumentsAreRefusedBeforeAnythingIsMade) {
    struct Case {
        std::vector<std::string> argv;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{QDL55_BINARY, "LIB.tmb"}, "qdl55: unknown argument \"LIB.tmb\" (see qdl55 --help)\n"},
        {{QDL55_BINARY, "--version", "--verbose"}, "qdl55: unknown argument \"--verbose\" (see qdl55 --help)\n"},
        {{QDL55_BINARY, "-h", "LIB.tmb"}, "qdl55: unknown argument \"LIB.tmb\" (see qdl55 --help)\n"},
        {{QDL55_START_SCRIPT, "LIB.tmb"}, "qdl55-start: unknown argument \"LIB.tmb\" (see qdl55-start --help)\n"},
        {{QDL55_START_SCRIPT, "--help", "-x"}, "qdl55-start: unknown argument \"-x\" (see qdl55-start --help)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv[0] + " " + c.argv[1]);
        test::WorkFolder root;
        fs::create_directories(root / "home");
        std::map<std::string, std::string> env =
            test::headless_settings(root, "alt-f q\n", "hercules",
                                    {{"HOME", (root / "home").string()}, {"XDG_DATA_HOME", (root / "data").string()}});
        const test::RunResult r = test::run_command(c.argv, env, root.path());
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(fs::exists(root / "data"));
    }
}

// The launcher's work folder: under XDG_DATA_HOME when it is an absolute
// path; a relative one is ignored, as the XDG rules say, for ~/.local/share.
// The launcher runs from a tree laid out as an install, with the build's
// editor linked into its bin/.
TEST(ProgramOptions, TheLauncherIgnoresARelativeDataHome) {
    struct Case {
        const char* what;
        std::string data_home;
        const char* work;  // the folder the editor ran in, under the scratch root
    };
    const std::vector<Case> cases = {
        {"absolute", "{root}/data", "data/qdl55"},
        {"relative", "data", "home/.local/share/qdl55"},
        {"unset", "", "home/.local/share/qdl55"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::WorkFolder root;
        const fs::path prefix = root / "prefix";
        fs::create_directories(prefix / "bin");
        fs::create_directories(prefix / "share/qdl55");
        fs::copy_file(QDL55_START_SCRIPT, prefix / "bin/qdl55-start");
        fs::create_symlink(QDL55_BINARY, prefix / "bin/qdl55");
        fs::copy_file(fs::path(QDL55_SOURCE_DIR) / "data/QDL55.HLP", prefix / "share/qdl55/QDL55.HLP");
        fs::copy_file(fs::path(QDL55_BUILD_DIR) / "tones/tone0.dat", prefix / "share/qdl55/tone0.dat");
        fs::copy_file(fs::path(QDL55_BUILD_DIR) / "data/DEMO.tmb", prefix / "share/qdl55/DEMO.tmb");
        fs::create_directories(root / "home");
        fs::create_directories(root / "cwd");

        std::string data_home = c.data_home;
        if (data_home.rfind("{root}", 0) == 0) data_home = root.path().string() + data_home.substr(6);
        std::map<std::string, std::string> env = test::headless_settings(
            root, "alt-f q\n", "hercules", {{"HOME", (root / "home").string()}, {"XDG_DATA_HOME", data_home}});
        const test::RunResult r = test::run_command({(prefix / "bin/qdl55-start").string()}, env, root / "cwd");
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, "Quodal 1.10 has terminated.\n");
        for (const char* f : {"QDL55.HLP", "tone0.dat", "DEMO.tmb"})
            EXPECT_TRUE(fs::exists(root / c.work / f)) << c.work << "/" << f;
        EXPECT_EQ(tree(root / "cwd"), std::vector<std::string>{}) << "a relative XDG_DATA_HOME is no folder";
    }
}

}  // namespace
