// --help and --version of the three programs: printed, and the program ends
// without starting its screen. Were the editor to start, its key script
// would quit it at once with its closing line on standard output.
#include "tests/tool/tool_fixture.h"

namespace {

std::string first_line(const std::string& text) {
    const std::size_t end = text.find('\n');
    return end == std::string::npos ? text : text.substr(0, end + 1);
}

TEST(ProgramOptions, HelpAndVersionPrintAndEnd) {
    const std::string version = QDL55_VERSION;
    struct Case {
        std::vector<std::string> argv;
        int exit_code;
        std::string out;  // its first line
        std::string err;
    };
    const std::vector<Case> cases = {
        {{QDL55_BINARY, "--version"}, 0, "qdl55 " + version + "\n", ""},
        {{QDL55_LOGO_PROGRAM, "--version"}, 0, "qdl55lgo " + version + "\n", ""},
        {{QDL55_TOOL_BINARY, "--version"}, 0, "qdl55tool " + version + "\n", ""},
        {{QDL55_BINARY, "--help"}, 0, "Usage: qdl55 [--help | --version]\n", ""},
        {{QDL55_LOGO_PROGRAM, "--help"}, 0, "Usage: qdl55lgo [/Tseconds] [/Kkeys]\n", ""},
        {{QDL55_TOOL_BINARY, "--help"}, 0, "Usage: qdl55tool [-q] COMMAND [ARGUMENTS]\n", ""},
        {{QDL55_BINARY, "LIB.tmb"}, 2, "", "qdl55: unknown argument \"LIB.tmb\" (see qdl55 --help)\n"},
        {{QDL55_BINARY, "--version", "--verbose"}, 2, "", "qdl55: unknown argument \"--verbose\" (see qdl55 --help)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv[0] + " " + c.argv[1]);
        test::WorkFolder folder;
        const test::RunResult r =
            test::run_command(c.argv, test::headless_settings(folder, "alt-f q\n", "hercules"), folder.path());
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_EQ(first_line(r.out), c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

}  // namespace
