// The tree `cmake --install` makes: the launcher prepares the work folder and
// the installed editor runs from it.
#include <filesystem>
#include <fstream>

#include "tests/tool/tool_fixture.h"

namespace {

namespace fs = std::filesystem;

using test::file_bytes;

TEST(Install, TheInstalledEditorRunsHeadlessInItsWorkFolder) {
    test::WorkFolder root;
    const fs::path prefix = root / "prefix";
    test::RunResult r =
        test::run_command({QDL55_CMAKE, "--install", QDL55_BUILD_DIR, "--prefix", prefix.string()}, {}, root.path());
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    for (const char* f :
         {"bin/qdl55", "bin/qdl55tool", "bin/qdl55-start", "share/qdl55/QDL55.HLP", "share/qdl55/tone0.dat",
          "share/qdl55/DEMO.tmb", "lib/qdl55/qdl55-window.so", "lib/qdl55/qdl55-sequencer.so",
          "share/man/man1/qdl55.1.gz", "share/man/man1/qdl55tool.1.gz", "share/man/man1/qdl55-start.1.gz",
          "share/applications/qdl55.desktop", "share/icons/hicolor/32x32/apps/qdl55.png",
          "share/icons/hicolor/64x64/apps/qdl55.png", "share/icons/hicolor/128x128/apps/qdl55.png",
          "share/doc/qdl55/copyright", "share/doc/qdl55/changelog.gz", "share/bash-completion/completions/qdl55tool"})
        EXPECT_TRUE(fs::exists(prefix / f)) << f;
    EXPECT_EQ(fs::exists(prefix / "share/man/man1/qdl55lgo.1.gz"), fs::exists(prefix / "lib/qdl55/qdl55lgo"));

    root.write("keys.txt", "alt-f q\n");
    const fs::path data_home = root / "data";
    const std::map<std::string, std::string> env = {{"QDL55_SCREEN", "headless"},
                                                    {"QDL55_VIDEO", "hercules"},
                                                    {"QDL55_KEYS", (root / "keys.txt").string()},
                                                    {"XDG_DATA_HOME", data_home.string()}};
    r = test::run_command({(prefix / "bin/qdl55-start").string()}, env, root.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "Quodal 1.10 has terminated.\n");
    const fs::path work = data_home / "qdl55";
    EXPECT_EQ(file_bytes(work / "QDL55.HLP"), file_bytes(fs::path(QDL55_SOURCE_DIR) / "data/QDL55.HLP"));
    EXPECT_EQ(file_bytes(work / "tone0.dat"), file_bytes(prefix / "share/qdl55/tone0.dat"));
    EXPECT_EQ(file_bytes(work / "DEMO.tmb"), file_bytes(prefix / "share/qdl55/DEMO.tmb"));
    EXPECT_EQ(fs::exists(work / "qdl55lgo"), fs::exists(prefix / "lib/qdl55/qdl55lgo"));

    // The installed editor opens a window through the installed module, and so
    // does the logo program from the work folder, where it is a link. On an
    // adapter they do not take, both end at once.
    const std::map<std::string, std::string> window = {
        {"QDL55_SCREEN", "window"}, {"SDL_VIDEODRIVER", "dummy"}, {"QDL55_VIDEO", "cga"}};
    r = test::run_command({(prefix / "bin/qdl55").string()}, window, root.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("not supported"), std::string::npos) << r.out;
    if (fs::exists(prefix / "lib/qdl55/qdl55lgo")) {
        EXPECT_EQ(fs::read_symlink(work / "qdl55lgo"), prefix / "lib/qdl55/qdl55lgo");
        r = test::run_command({(work / "qdl55lgo").string()}, window, work);
        EXPECT_EQ(r.exit_code, 255) << r.err;
        EXPECT_EQ(r.err, "\r\nEGA required.\r\n");
    }

    // A second start keeps the user's own tone file and library.
    { std::ofstream(work / "tone0.dat", std::ios::binary) << "MINE"; }
    { std::ofstream(work / "DEMO.tmb", std::ios::binary) << ""; }
    r = test::run_command({(prefix / "bin/qdl55-start").string()}, env, root.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(file_bytes(work / "tone0.dat"), "MINE");
    EXPECT_EQ(file_bytes(work / "DEMO.tmb"), "");

    // The installed tool finds nothing of the build tree either.
    r = test::run_command({(prefix / "bin/qdl55tool").string(), "list", (prefix / "share/qdl55/DEMO.tmb").string()}, {},
                          root.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("  1  PIANO"), std::string::npos) << r.out;
}

}  // namespace
