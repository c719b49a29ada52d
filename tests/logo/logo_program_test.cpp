// The logo program as users meet it: command lines, key scripts and adapters
// of the headless PC, exit codes and messages; its picture in a snapshot; and
// the editor showing it at start before its main screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "logo/title_art.h"
#include "platform/video/display.h"
#include "tests/support/harness.h"
#include "tests/support/png_image.h"

namespace {

namespace fs = std::filesystem;

// The script becomes keys.txt in the folder and reaches the program through QDL55_KEYS, while
// QDL55_SCREEN picks the headless PC. The folder is also the working directory of the run.
test::RunResult run_logo(const test::WorkFolder& folder, const std::vector<std::string>& args,
                         const std::string& script, const std::string& video = "vga") {
    folder.write("keys.txt", script);
    std::vector<std::string> argv = {QDL55_LOGO_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::run_command(
        argv, {{"QDL55_SCREEN", "headless"}, {"QDL55_VIDEO", video}, {"QDL55_KEYS", (folder / "keys.txt").string()}},
        folder.path());
}

std::string message(const std::string& text) { return "\r\n" + text + "\r\n"; }

TEST(LogoProgram, MessagesGoToStandardErrorWithExitCode255) {
    struct Case {
        std::vector<std::string> args;
        std::string video;
        std::string err;
    };
    const std::string bad_time = message(std::string(34, ' '));
    const std::string refused = message(std::string(53, ' '));
    // A refused option wins over a bad time wherever it stands: /Kab/f/T0 holds both and expects
    // the refusal, and /n is found after two good arguments. /T5 on hercules passes the options
    // and then fails on the adapter.
    const std::vector<Case> cases = {
        {{"/T0"}, "vga", bad_time},
        {{"/T3601"}, "vga", bad_time},
        {{"/T12345"}, "vga", bad_time},
        {{"/T"}, "vga", bad_time},
        {{"/F"}, "vga", refused},
        {{"/T5", "/KYN", "/n"}, "vga", refused},
        {{"/Kab/f/T0"}, "vga", refused},
        {{}, "hercules", message("Color mode required.")},
        {{"/T5"}, "hercules", message("Color mode required.")},
        {{}, "cga", message("EGA required.")},
        {{"/T0"}, "cga", bad_time},  // the options are read before the adapter is checked
    };
    for (const Case& c : cases) {
        test::WorkFolder folder;
        // Enter is scripted although no case should wait. A run that showed the picture by mistake
        // would take it and end with 0, which the 255 below tells apart.
        const test::RunResult r = run_logo(folder, c.args, "enter\n", c.video);
        const std::string what = (c.args.empty() ? std::string("(none)") : c.args[0]) + " on " + c.video;
        EXPECT_EQ(r.exit_code, 255) << what;
        EXPECT_EQ(r.err, c.err) << what;
        EXPECT_EQ(r.out, "") << what;
    }
}

TEST(LogoProgram, KeysEndTheWaitWithTheirExitCodes) {
    struct Case {
        std::vector<std::string> args;
        std::string script;
        int exit_code;
        std::string video = "vga";
    };
    // The exit code is the place of the pressed key in the /K list, counted from 1, so N in YN
    // gives 2. Other keys are dropped and the wait goes on: x, a and f1 pass before n ends it.
    // With \1\H the characters 1 and h do not match, because those entries mean the extended keys
    // F1 and Home. An empty list takes a key and gives 0, as does a time limit that runs out; a
    // break gives 255.
    const std::vector<Case> cases = {
        {{}, "x", 0},
        {{}, "f7", 0},
        {{}, "enter", 0, "ega"},
        {{"/KYN"}, "y", 1},
        {{"/kyn"}, "N", 2},
        {{"/KYN"}, "x a f1 n", 2},
        {{"/KYN"}, "space Y", 1},
        {{"/K\\1\\H"}, "f1", 1},
        {{"/K\\1\\H"}, "home", 2},
        {{"/K\\1\\H"}, "1 h end home", 2},
        {{"/K;"}, "q", 0},
        {{"/K;"}, "left", 0},
        {{"/T5"}, "", 0},
        {{"/T5"}, "ctrl-c", 255},
        {{"/T5", "/KYN"}, "x", 0},
        {{}, "ctrl-c", 255},
        {{}, "ctrl-break", 255},
        {{"/KYN"}, "x ctrl-break y", 255},
        {{"/KYN"}, "ctrl-c", 255},
    };
    for (const Case& c : cases) {
        test::WorkFolder folder;
        const test::RunResult r = run_logo(folder, c.args, c.script + "\n", c.video);
        std::string what;
        for (const auto& a : c.args) what += a + " ";
        what += "keys: " + c.script;
        EXPECT_EQ(r.exit_code, c.exit_code) << what << "\n" << r.err;
        EXPECT_EQ(r.err, "") << what;
    }
}

TEST(LogoProgram, WaitsForAKeyWhenTheScriptHasNone) {
    test::WorkFolder folder;
    // With no key and no /T nothing ends this wait, so the run stops at the end of the script with
    // code 124 and a message. A picture that closed by itself would not pass here.
    const test::RunResult r = run_logo(folder, {}, "");
    EXPECT_EQ(r.exit_code, 124);
    EXPECT_NE(r.err.find("key script ended"), std::string::npos);
}

// The generator's pixels as the default EGA palette shows them.
test::Image title_image() {
    // Colour goes through two tables: a pixel's index picks an entry of the default palette, and
    // ega_rgb turns that entry into the value stored in the image.
    const logo::TitleArt art = logo::draw_title_art();
    test::Image image;
    image.width = logo::title_width;
    image.height = logo::title_height;
    for (uint8_t index : art.pixels) image.rgb.push_back(platform::ega_rgb(platform::ega_default_palette[index]));
    return image;
}

TEST(LogoProgram, SnapshotWhileWaitingIsTheGeneratorsPicture) {
    const test::Image expected = title_image();
    for (const std::string video : {"vga", "ega"}) {
        test::WorkFolder folder;
        const std::string snap = (folder / "logo.png").string();
        // The snap step stands before enter, so the picture is taken while the program still
        // waits.
        const test::RunResult r = run_logo(folder, {}, "snap:" + snap + " enter\n", video);
        // A failed run may leave no PNG behind, so the test stops here rather than read one.
        ASSERT_EQ(r.exit_code, 0) << video << "\n" << r.err;
        EXPECT_TRUE(test::read_png(snap) == expected) << video;
    }
}

// The editor in a work folder with the logo program, its keys exactly as given.
test::RunResult run_editor_with_logo(const test::WorkFolder& folder, const std::string& script) {
    // The editor runs in this folder and takes its logo from the name qdl55lgo. copy_file throws
    // when the target exists, so a folder can be passed here once.
    fs::copy_file(QDL55_LOGO_PROGRAM, folder / "qdl55lgo");
    folder.write("keys.txt", script);
    return test::run_command(
        {QDL55_BINARY},
        {{"QDL55_SCREEN", "headless"}, {"QDL55_VIDEO", "vga"}, {"QDL55_KEYS", (folder / "keys.txt").string()}},
        folder.path());
}

TEST(LogoInEditor, FirstKeyDismissesTheLogoThenTheMainScreenIsDrawn) {
    test::WorkFolder with_logo, without_logo;
    const std::string logo_snap = (with_logo / "logo.png").string();
    const std::string main_snap = (with_logo / "main.png").string();
    const std::string plain_snap = (without_logo / "main.png").string();

    const test::RunResult r =
        run_editor_with_logo(with_logo, "snap:" + logo_snap + " enter snap:" + main_snap + " alt-f q\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The same editor with a logo program that ends at once.
    without_logo.write("qdl55lgo", "#!/bin/sh\nexit 0\n");
    // The written script needs the execute bit before it can be started as a program.
    fs::permissions(without_logo / "qdl55lgo", fs::perms::owner_all);
    const test::RunResult plain = test::run_headless(without_logo, "snap:" + plain_snap + " alt-f q\n");
    ASSERT_EQ(plain.exit_code, 0) << plain.err;

    EXPECT_TRUE(test::read_png(logo_snap) == title_image());
    const test::Image main_screen = test::read_png(main_snap);
    EXPECT_TRUE(main_screen == test::read_png(plain_snap)) << "the main screen after the logo differs";
    // Makes sure the second snapshot was taken after the logo had left the screen.
    EXPECT_FALSE(main_screen == title_image());
}

TEST(LogoInEditor, CtrlBreakReachesTheLogo) {
    // Forwarded, the break ends the logo; otherwise it would take Alt-F and the
    // editor would be left with Q and an ended script.
    test::WorkFolder folder;
    const test::RunResult r = run_editor_with_logo(folder, "ctrl-break alt-f q\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST(LogoInEditor, HarnessDismissesTheLogoOfAddLogo) {
    test::WorkFolder folder;
    folder.add_logo();
    const std::string snap = (folder / "main.png").string();
    // The script holds no key for the logo. run_headless has to supply it, or snap would catch the
    // title picture.
    const test::RunResult r = test::run_headless(folder, "snap:" + snap + " alt-f q\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(test::read_png(snap) == title_image());
}

}  // namespace
