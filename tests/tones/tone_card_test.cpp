#include <gtest/gtest.h>

#include <string>

#include "platform/machine/machine.h"
#include "editor/main_program.h"
#include "tests/tones/tone_fixture.h"
#include "tones/tones.h"

namespace {

using platform::VideoAdapter;
using test::distinct_name;
using test::distinct_tone_file;
using test::distinct_type;
using test::entry;
using tones::tone_names;
using tones::tone_types;

class ToneCard : public test::ToneFixture {};

TEST_F(ToneCard, TheTypedCharacterNamesTheFile) {
    struct Case {
        const char* keys;
        const char* file;
        char tag;
    };
    const Case cases[] = {
        {"0 enter", "tone0.dat", 'I'},
        {"enter", "tone.dat", 'E'},
        {"a enter", "toneA.dat", 'A'},  // the line input upper-cases
        {"7 enter", "tone7.dat", '7'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        start_screen(VideoAdapter::vga);
        write_file(c.file, distinct_tone_file(c.tag));
        keys(c.keys);
        EXPECT_EQ(tones::choose_tone_card(), 0);
        EXPECT_STREQ(tones::chosen_tone_file.data(), c.file);
        EXPECT_EQ(tone_names[0], entry(distinct_name(c.tag, 1)));
        EXPECT_EQ(beeps_at(3000), 0);
    }
}

TEST_F(ToneCard, CompleteFileFillsEveryEntryAtItsOffset) {
    start_screen(VideoAdapter::hercules);
    write_file("tone2.dat", distinct_tone_file('2'));
    keys("2 enter");
    ASSERT_EQ(tones::choose_tone_card(), 0);
    for (int n = 1; n <= tones::tone_count; ++n) {
        const auto i = static_cast<std::size_t>(n - 1);
        EXPECT_EQ(tone_names[i], entry(distinct_name('2', n))) << "tone " << n;
        EXPECT_EQ(tone_types[i], entry(distinct_type('2', n))) << "tone " << n;
    }
}

TEST_F(ToneCard, FailedChoiceKeepsTheTablesAndShowsMessageFive) {
    start_screen(VideoAdapter::vga);
    write_file("tone1.dat", distinct_tone_file('1'));
    keys("1 enter");
    ASSERT_EQ(tones::choose_tone_card(), 0);
    const tones::ToneTable names = tone_names, types = tone_types;

    keys("2 enter enter");  // tone2.dat is not there; Enter dismisses the message
    EXPECT_EQ(tones::choose_tone_card(), 1);
    EXPECT_EQ(beeps_at(3000), 1);
    EXPECT_EQ(tone_names, names);
    EXPECT_EQ(tone_types, types);
    EXPECT_TRUE(all_keys_taken());
}

// After a failed choice the menu goes no further: a list or editor would wait
// for a key the test does not give.
TEST_F(ToneCard, MenuShowsNeitherListNorEditorAfterAFailedChoice) {
    for (const char* command : {"t", "T", "e", "E"}) {
        SCOPED_TRACE(command);
        start_screen(VideoAdapter::vga);
        keys(std::string(command) + " 9 enter esc");
        editor::tones_menu();
        EXPECT_TRUE(all_keys_taken());
    }
    EXPECT_EQ(beeps_at(3000), 4);
}

// A stale name from the card read before must not show up for another card.
TEST_F(ToneCard, ShortFileLeavesTheEntriesItDoesNotReachEmpty) {
    start_screen(VideoAdapter::vga);
    write_file("tone1.dat", distinct_tone_file('1'));
    keys("1 enter");
    ASSERT_EQ(tones::choose_tone_card(), 0);

    // Three whole names and five bytes of the fourth.
    write_file("tone2.dat", distinct_tone_file('2').substr(0, 7 + 12 * 3 + 5));
    keys("2 enter");
    ASSERT_EQ(tones::choose_tone_card(), 0);
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(tone_names[static_cast<std::size_t>(n - 1)], entry(distinct_name('2', n)));
    EXPECT_EQ(tone_names[3], entry(distinct_name('2', 4).substr(0, 5)));
    for (std::size_t i = 4; i < tone_names.size(); ++i) EXPECT_EQ(tone_names[i], tones::ToneText{}) << "name " << i + 1;
    for (std::size_t i = 0; i < tone_types.size(); ++i) EXPECT_EQ(tone_types[i], tones::ToneText{}) << "type " << i + 1;

    // A file holding only (part of) the header gives empty tables.
    write_file("tone3.dat", "HEAD");
    keys("3 enter");
    ASSERT_EQ(tones::choose_tone_card(), 0);
    EXPECT_EQ(tone_names, tones::ToneTable{});
}

}  // namespace
