// The ways the editor ends: what it leaves on standard output, its exit code,
// and the messages of the start-up failures and of a missing help file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/screen_probe.h"

namespace {

namespace rgb = test::rgb;

using test::closing_line;

TEST(Exits, EndWithTheirTextAndCode) {
    struct Case {
        const char* name;
        const char* video;
        bool logo;
        const char* script;
        std::string out;
        int code;
    };
    const std::vector<Case> cases = {
        {"quit at once", "vga", true, "alt-f q", closing_line, 0},
        {"quit with a capital Q", "ega", true, "alt-f Q", closing_line, 0},
        {"quit after other commands", "vga", true, "alt-m esc f esc m t o x alt-f q", closing_line, 0},
        {"mono mode needs no logo program", "hercules", false, "alt-f q", closing_line, 0},
        {"unsupported adapter", "cga", true, "",
         "Sorry, your video card is not supported by QUODAL 1.10\n\nAccepted video cards are:\n"
         "    - VGA\n     -EGA\n     -Hercules\n",
         0},
        {"no logo program in colour mode", "vga", false, "space", "", 1},
        // Entering an edit box marks the timbre unsaved: Quit asks, one key decides.
        {"quit after an edit box, answer Y", "hercules", false, "l enter enter enter alt-f q y", closing_line, 0},
        {"quit after an edit box, answer y", "hercules", false,
         "v enter enter enter enter enter enter enter enter alt-f q Y", closing_line, 0},
        {"quit after an edit box, answer N, then quit again", "hercules", false,
         "e enter enter enter enter alt-f q n alt-f q y", closing_line, 0},
        {"quit after an edit box, Esc and Enter return to the loop", "hercules", false,
         "p enter enter enter enter enter enter enter enter enter alt-f q esc alt-f q enter alt-f q y", closing_line,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WorkFolder folder;
        if (c.logo) folder.add_logo();
        test::RunOptions options;
        options.video = c.video;
        const test::RunResult r = test::run_headless(folder, c.script, options);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.exit_code, c.code);
        EXPECT_EQ(r.err, "");
    }
}

// Message 15 comes in the red box on the screen as it is before the main
// screen exists. A qdl55lgo along the search path is not the one in the folder.
TEST(Exits, MissingLogoProgramShowsMessageFifteenAndEndsWithOne) {
    test::WorkFolder folder;
    test::WorkFolder elsewhere;
    elsewhere.write("qdl55lgo", "#!/bin/sh\ntouch ran_from_path\n");
    std::filesystem::permissions(elsewhere / "qdl55lgo", std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    const probe::Run r = probe::run(folder, probe::colour, "snap:message.png space", {"message"},
                                    {{"PATH", elsewhere.path().string() + ":" + (path ? path : "")}});
    EXPECT_EQ(r.result.exit_code, 1);
    EXPECT_EQ(r.result.out, "");
    EXPECT_FALSE(folder.exists("ran_from_path"));
    EXPECT_FALSE(elsewhere.exists("ran_from_path"));
    ASSERT_EQ(r.snaps.size(), 1U);
    const test::Image& img = r["message"];
    EXPECT_TRUE(probe::shows_text(img, 150, 120, "Problems on file qdl55lgo.", rgb::white, rgb::red));
    EXPECT_TRUE(probe::region_is(img, 101, 101, 499, 119, rgb::red));
    EXPECT_TRUE(probe::region_is(img, 100, 100, 500, 100, rgb::white));
    EXPECT_EQ(img.at(505, 155), probe::interleave_bit(505, 155) ? rgb::dark_grey : rgb::black);
    EXPECT_TRUE(probe::region_is(img, 0, 0, 639, 99, rgb::black)) << "nothing else is drawn yet";
}

// F1 with no help file: message 8, beeping with the box already up, and the
// screen as before once a key has closed it.
TEST(Exits, MissingHelpFileGivesMessageEightWithItsBeep) {
    test::WorkFolder folder;
    folder.add_logo();
    const auto log = folder / "sound.log";
    const probe::Run r =
        probe::run(folder, probe::colour, "snap:before.png f1 snap:message.png space snap:after.png alt-f q",
                   {"before", "message", "after"}, {{"QDL55_SOUND_LOG", log.string()}});
    EXPECT_EQ(r.result.exit_code, 0) << r.result.err;
    EXPECT_EQ(r.result.out, closing_line);
    EXPECT_EQ(test::read_lines(log), std::vector<std::string>{"3000 Hz 500 ms"});
    ASSERT_EQ(r.snaps.size(), 3U);
    const test::Image& img = r["message"];
    EXPECT_TRUE(probe::shows_text(img, 150, 120, "Help file not found. Help not available", rgb::white, rgb::red));
    EXPECT_TRUE(probe::region_is(img, 101, 128, 499, 149, rgb::red));
    EXPECT_TRUE(probe::region_is(img, 500, 100, 500, 150, rgb::white));
    EXPECT_TRUE(probe::same_screen(r["before"], r["after"]));
}

}  // namespace
