/*
 * Plays the tone menu's a command with scripted keys and compares the files left on disk with the
 * bytes expected. A test sets up the files it needs, queues the whole key script, runs
 * editor::tones_menu() and then looks at the tone file, file.tmp and the beeps at 3000. A message
 * takes one more Enter in the script to dismiss.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/machine/machine.h"
#include "editor/main_program.h"
#include "tests/tones/tone_fixture.h"
#include "tones/tones.h"

namespace {

namespace fs = std::filesystem;
using platform::VideoAdapter;
using test::distinct_tone_file;
using test::file_bytes;
using test::name_at;
using test::type_at;

class AddToneFile : public test::ToneFixture {};

// Never over a user's file: in whatever case its name is written.
TEST_F(AddToneFile, ExistingToneFileIsLeftAloneWithAnEmptyTemporaryFile) {
    for (const char* existing : {"tone3.dat", "TONE3.DAT"}) {
        SCOPED_TRACE(existing);
        start_screen(VideoAdapter::vga);
        const std::string mine = distinct_tone_file('3');
        write_file(existing, mine);
        keys("a 3 enter enter");
        editor::tones_menu();
        EXPECT_TRUE(all_keys_taken()) << "no editor after message 4";
        EXPECT_EQ(file_bytes(existing), mine);
        ASSERT_TRUE(fs::exists("file.tmp"));
        EXPECT_EQ(fs::file_size("file.tmp"), 0u);

        // A second attempt empties the file.tmp it finds and fails the same way.
        write_file("file.tmp", "left over");
        keys("a 3 enter enter");
        editor::tones_menu();
        EXPECT_EQ(fs::file_size("file.tmp"), 0u);
        EXPECT_EQ(file_bytes(existing), mine);

        int files = 0;
        for (const auto& e : fs::directory_iterator("."))
            files += e.path().filename() != existing && e.path().filename() != "file.tmp";
        EXPECT_EQ(files, 0) << "nothing else was made";
        // Both go before the next spelling, or its count of other files would find tone3.dat.
        fs::remove(existing);
        fs::remove("file.tmp");
    }
    // Two spellings with two attempts each; the count runs on through start_screen.
    EXPECT_EQ(beeps_at(3000), 4);
}

TEST_F(AddToneFile, NewFileHoldsTheTablesInMemoryWithThisRunsEdits) {
    start_screen(VideoAdapter::vga);
    const std::string source = distinct_tone_file('1');
    write_file("tone1.dat", source);
    keys("1 enter");
    ASSERT_EQ(tones::choose_tone_card(), 0);

    keys("a 5 enter \"4\" enter \"nm\" enter \"ty\" enter \"0\" enter");
    editor::tones_menu();
    EXPECT_TRUE(all_keys_taken());
    EXPECT_EQ(beeps_at(3000), 0);
    EXPECT_STREQ(tones::chosen_tone_file.data(), "tone5.dat");

    // The new header is seven zero bytes, not tone1.dat's; everything after it comes from the
    // tables choose_tone_card filled. Tone 4's name is at 7 + 12 * 3 = 43, its type at 1543 + 36 =
    // 1579.
    std::string expected = std::string(7, '\0') + source.substr(7);
    expected.replace(name_at(4), 12, std::string("NM        ") + '\0' + '\0');
    expected.replace(type_at(4), 12, std::string("TY        ") + '\0' + '\0');
    EXPECT_EQ(file_bytes("tone5.dat"), expected);
    EXPECT_FALSE(fs::exists("file.tmp"));
    EXPECT_EQ(file_bytes("tone1.dat"), source);
}

TEST_F(AddToneFile, OutOfRangeNumberLeavesTheNewFileEmpty) {
    start_screen(VideoAdapter::hercules);
    // 200 is above the 128 tones, so the last Enter dismisses the message and the editor ends
    // without writing the tables.
    keys("a 6 enter \"200\" enter enter");
    editor::tones_menu();
    EXPECT_EQ(beeps_at(3000), 1);
    ASSERT_TRUE(fs::exists("tone6.dat"));
    EXPECT_EQ(fs::file_size("tone6.dat"), 0u);
}

TEST_F(AddToneFile, TemporaryFileThatCannotBeMadeGivesMessageAndNoToneFile) {
    start_screen(VideoAdapter::vga);
    // A directory of that name stands in the way of creating the file.
    fs::create_directory("file.tmp");
    keys("a 7 enter enter");
    editor::tones_menu();
    EXPECT_TRUE(all_keys_taken());
    EXPECT_EQ(beeps_at(3000), 1);
    EXPECT_FALSE(fs::exists("tone7.dat"));
}

}  // namespace
