// The installed editor in a folder of the user's own: what the folder lacks it
// reads and starts from the installation, what it writes lands in the folder.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/screen_probe.h"
#include "tests/tool/tool_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace rgb = test::rgb;

using test::file_bytes;

// A prefix that `cmake --install` filled, and the folders of the runs beside it.
class InstalledEditor : public ::testing::Test {
protected:
    void SetUp() override {
        const test::RunResult r = test::run_command(
            {QDL55_CMAKE, "--install", QDL55_BUILD_DIR, "--prefix", prefix().string()}, {}, root_.path());
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        fs::create_directory(empty());
    }

    fs::path prefix() const { return root_ / "prefix"; }
    fs::path installed(const std::string& file) const { return prefix() / "share/qdl55" / file; }
    fs::path editor() const { return prefix() / "bin/qdl55"; }
    // The user's folder, with none of the editor's files.
    fs::path empty() const { return root_ / "libraries"; }
    fs::path snap(const std::string& name) const { return root_ / (name + ".png"); }
    test::Image picture(const std::string& name) const { return test::read_png(snap(name).string()); }

    // program run headless in folder, its keys and state outside the folder.
    test::RunResult run(const fs::path& program, const fs::path& folder, const std::string& script,
                        const std::string& video = "vga") const {
        root_.write("keys.txt", script);
        const std::map<std::string, std::string> env = {{"QDL55_SCREEN", "headless"},
                                                        {"QDL55_VIDEO", video},
                                                        {"QDL55_KEYS", (root_ / "keys.txt").string()},
                                                        {"XDG_DATA_HOME", (root_ / "data").string()},
                                                        {"XDG_STATE_HOME", (root_ / "state").string()}};
        return test::run_command({program.string()}, env, folder);
    }

    // The line for a file the installed editor found in neither place.
    std::string neither_line(const std::string& name, const std::string& folder) const {
        return "qdl55: " + name + " is neither in the current folder (" + fs::canonical(empty()).string() +
               ") nor in " + (fs::canonical(prefix()) / folder).string() + "\n";
    }

private:
    test::WorkFolder root_;
};

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A message box's text, as it stands on the screen of that mode.
::testing::AssertionResult shows_message(const test::Image& img, const probe::Mode& m, const std::string& text) {
    return probe::shows_text(img, m.x(150), m.y(120), text, m.box_text(), m.mono ? m.face(4) : rgb::red);
}

// The title picture, the main screen, the Tone line of the Name/Tone box and
// the main screen's help, each as the launcher's work folder shows them.
TEST_F(InstalledEditor, RunsInAnEmptyFolderAsInItsWorkFolder) {
    const auto script = [&](const std::string& run) {
        return "snap:" + snap(run + "-logo").string() + " enter snap:" + snap(run + "-main").string() +
               " n \"piano\" enter 0 enter + + enter snap:" + snap(run + "-tone").string() +
               " f1 snap:" + snap(run + "-help").string() + " space space alt-f q y";
    };
    const test::RunResult here = run(editor(), empty(), script("here"));
    EXPECT_EQ(here.exit_code, 0) << here.err;
    EXPECT_EQ(here.out, test::closing_line);
    EXPECT_EQ(here.err, "");
    EXPECT_TRUE(names_in(empty()).empty()) << "a read copies nothing here";
    const test::RunResult work = run(prefix() / "bin/qdl55-start", empty(), script("work"));
    EXPECT_EQ(work.exit_code, 0) << work.err;
    EXPECT_EQ(work.out, test::closing_line);

    for (const char* screen : {"logo", "main", "tone", "help"}) {
        SCOPED_TRACE(screen);
        EXPECT_TRUE(probe::same_screen(picture(std::string("work-") + screen), picture(std::string("here-") + screen)));
    }
    EXPECT_FALSE(probe::same_screen(picture("here-logo"), picture("here-main"))) << "no title picture";
    const probe::Mode& m = probe::colour;
    EXPECT_TRUE(probe::shows_text(picture("here-tone"), 120, 55, "TONE 3", m.shows(14), m.shows(0)));
    EXPECT_TRUE(probe::shows_text(picture("here-tone"), 280, 55, "INTERNAL", m.shows(14), m.shows(0)));
    EXPECT_TRUE(probe::shows_text(picture("here-help"), 30, 122, "QUODAL MAIN SCREEN - the current timbre",
                                  m.box_text(), m.face(1)));
}

TEST_F(InstalledEditor, AHelpFileInTheFolderWins) {
    std::ofstream(empty() / "QDL55.HLP", std::ios::binary) << "0>>>>>\r\nOUR OWN NOTES\r\n>>>>>\r\n";
    const test::RunResult r = run(editor(), empty(), "f1 snap:" + snap("help").string() + " space alt-f q", "hercules");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const probe::Mode& m = probe::mono;
    EXPECT_TRUE(probe::shows_text(picture("help"), m.x(30), m.y(122), "OUR OWN NOTES", m.box_text(), m.face(1)));
}

// Edit tone file on the installed tone file, and save As... into the
// installed demo library: each leaves its file here, the installed ones as
// they were.
TEST_F(InstalledEditor, WritesLandInTheFolder) {
    const test::RunResult r = run(editor(), empty(),
                                  "alt-t e 0 enter \"1\" enter \"mine\" enter \"ty\" enter \"0\" enter "
                                  "alt-f o \"demo\" enter alt-f l enter alt-f a \"copy\" enter alt-f q",
                                  "hercules");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(names_in(empty()), (std::vector<std::string>{"DEMO.tmb", "tone0.dat"}));

    const std::string tones = file_bytes(QDL55_TONE0_DAT);
    const std::string demo = file_bytes(QDL55_DEMO_LIBRARY);
    ASSERT_EQ(tones.size(), 3079U);
    ASSERT_GE(demo.size(), 62U);
    EXPECT_EQ(file_bytes(installed("tone0.dat")), tones);
    EXPECT_EQ(file_bytes(installed("DEMO.tmb")), demo);
    std::string edited = tones;
    edited.replace(7, 12, tool_test::typed("MINE"));
    edited.replace(7 + 128 * 12, 12, tool_test::typed("TY"));
    EXPECT_EQ(file_bytes(empty() / "tone0.dat"), edited);
    EXPECT_EQ(file_bytes(empty() / "DEMO.tmb"), demo + tool_test::typed("COPY") + demo.substr(12, 50));
}

// A file in neither place: the message box as in the build tree, where the
// folder is the only place and nothing more is said, and one line naming
// both places.
TEST_F(InstalledEditor, AFileInNeitherPlaceIsNamedWithBothPlaces) {
    struct Case {
        const char* what;
        const char* file;  // under the prefix, moved away for the run
        const probe::Mode& mode;
        const char* keys;  // up to the message
        const char* message;
        std::string line;
        int exit_code;
    };
    const std::vector<Case> cases = {
        {"logo program", "lib/qdl55/qdl55lgo", probe::colour, "", "Problems on file qdl55lgo.",
         neither_line("qdl55lgo", "lib/qdl55"), 1},
        {"help file", "share/qdl55/QDL55.HLP", probe::mono, "f1", "Help file not found. Help not available",
         neither_line("QDL55.HLP", "share/qdl55"), 0},
        {"tone file for the Tone line", "share/qdl55/tone0.dat", probe::mono, "n \"x\" enter 0 enter enter",
         "Tone file not found. No tone type and name.", neither_line("tone0.dat", "share/qdl55"), 0},
        {"tone file for Edit tone file", "share/qdl55/tone0.dat", probe::mono, "alt-t e 0 enter",
         "Tone file not found. No tone type and name.", neither_line("tone0.dat", "share/qdl55"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = prefix() / c.file, aside = prefix() / "aside";
        fs::rename(file, aside);
        const auto script = [&](const std::string& run) {
            return std::string(c.keys) + " snap:" + snap(run).string() + " space alt-f q y";
        };
        const test::RunResult installed = run(editor(), empty(), script("installed"), c.mode.video);
        const test::RunResult built = run(QDL55_BINARY, empty(), script("built"), c.mode.video);
        fs::rename(aside, file);
        EXPECT_EQ(installed.err, c.line);
        EXPECT_EQ(installed.exit_code, c.exit_code);
        EXPECT_EQ(built.err, "");
        EXPECT_EQ(built.exit_code, c.exit_code);
        EXPECT_TRUE(shows_message(picture("installed"), c.mode, c.message));
        EXPECT_TRUE(probe::same_screen(picture("built"), picture("installed")));
        EXPECT_TRUE(names_in(empty()).empty());
    }
}

}  // namespace
