/*
 * Checks the tone editor by the bytes it leaves in the tone file and the entries it leaves in
 * memory. Keys are queued first, then the editor runs, through the menu's e command or directly.
 * It asks for a tone number and, for a valid one, a name and a type, until 0 ends it and writes
 * the tables to the chosen file. A number out of range ends it with a message instead, and nothing
 * is written.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/machine/machine.h"
#include "editor/main_program.h"
#include "tests/tones/tone_fixture.h"
#include "tones/tones.h"

namespace {

using platform::VideoAdapter;
using test::distinct_tone_file;
using test::entry;
using test::file_bytes;
using test::name_at;
using test::type_at;

class ToneEditor : public test::ToneFixture {};

// The line input's form of "NM" and "TY": blanks to the 10th byte, then zeros.
const std::string typed_nm = std::string("NM        ") + '\0' + '\0';
const std::string typed_ty = std::string("TY        ") + '\0' + '\0';

TEST_F(ToneEditor, ToneNumberDecidesWhatHappens) {
    enum class Outcome { edits, writes_unchanged, message_3 };
    struct Case {
        const char* typed;  // at "Tone nr."
        Outcome outcome;
        int tone;  // the tone edited
    };
    const Case cases[] = {
        {"\"1\"", Outcome::edits, 1},
        {"\"128\"", Outcome::edits, 128},
        {"\" 7\"", Outcome::edits, 7},  // leading blank skipped
        {"\"+9\"", Outcome::edits, 9},
        {"\"12x\"", Outcome::edits, 12},  // digits up to the first other character
        {"\"0\"", Outcome::writes_unchanged, 0},
        {"", Outcome::writes_unchanged, 0},       // Enter at once
        {"\"x\"", Outcome::writes_unchanged, 0},  // no digits
        {"\"129\"", Outcome::message_3, 0},
        {"\"-1\"", Outcome::message_3, 0},
        {"\"999\"", Outcome::message_3, 0},
    };
    // Beeps add up over the cases, so the expected number does too.
    int messages = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        start_screen(VideoAdapter::vga);
        const std::string before = distinct_tone_file('1');
        write_file("tone1.dat", before);
        std::string script = std::string("e 1 enter ") + c.typed + " enter ";
        // Only an edit asks for name and type and then for another number, where 0 ends the
        // editor; message 3 needs an Enter to go away.
        if (c.outcome == Outcome::edits) script += "\"nm\" enter \"ty\" enter \"0\" enter";
        if (c.outcome == Outcome::message_3) script += "enter";
        keys(script);
        editor::tones_menu();
        EXPECT_TRUE(all_keys_taken());

        std::string expected = before;
        if (c.outcome == Outcome::edits) {
            // Tone 128's name is at 7 + 12 * 127 = 1531 and its type at 1543 + 12 * 127 = 3067;
            // the header and the other entries must stay as they were.
            expected.replace(name_at(c.tone), 12, typed_nm);
            expected.replace(type_at(c.tone), 12, typed_ty);
        }
        EXPECT_EQ(file_bytes("tone1.dat"), expected);
        if (c.outcome == Outcome::message_3) ++messages;
        EXPECT_EQ(beeps_at(3000), messages);
    }
}

TEST_F(ToneEditor, OutOfRangeKeepsEarlierEditsInMemoryOnly) {
    start_screen(VideoAdapter::vga);
    const std::string before = distinct_tone_file('1');
    write_file("tone1.dat", before);
    keys(
        "e 1 enter \"2\" enter \"nm\" enter \"ty\" enter \"128\" enter \"last\" enter \"one\" enter \"129\" enter enter");
    editor::tones_menu();
    EXPECT_TRUE(all_keys_taken());
    EXPECT_EQ(beeps_at(3000), 1);
    // Tones 2 and 128 were typed before 129, yet neither reaches the file, since the tables are
    // written only when the number reads as 0.
    EXPECT_EQ(file_bytes("tone1.dat"), before);
    EXPECT_EQ(tones::tone_names[1], entry(typed_nm));
    EXPECT_EQ(tones::tone_types[127], entry(std::string("ONE       ") + '\0' + '\0'));
}

TEST_F(ToneEditor, EnterAtBothPromptsGivesTenBlanks) {
    start_screen(VideoAdapter::hercules);
    std::string before = distinct_tone_file('1');
    before += "TAIL";  // bytes after the tables are kept
    write_file("tone1.dat", before);
    // The first Enter after 5 ends the number, the next two answer name and type with nothing.
    keys("e 1 enter \"5\" enter enter enter \"0\" enter");
    editor::tones_menu();
    std::string expected = before;
    const std::string blanks = std::string(10, ' ') + '\0' + '\0';
    expected.replace(name_at(5), 12, blanks);
    expected.replace(type_at(5), 12, blanks);
    EXPECT_EQ(file_bytes("tone1.dat"), expected);
}

TEST_F(ToneEditor, LastEntryIsTheEndOfTheFile) {
    start_screen(VideoAdapter::vga);
    write_file("tone1.dat", distinct_tone_file('1'));
    keys("e 1 enter \"128\" enter \"abcdefghijkl\" enter \"mnopqrstuvwx\" enter \"0\" enter");
    editor::tones_menu();
    const std::string after = file_bytes("tone1.dat");
    // 7 + 2 * 128 * 12 = 3079 bytes, so tone 128's type takes the last twelve, from 3067 on.
    // Twelve typed characters fill an entry completely and leave no zeros in the file.
    ASSERT_EQ(after.size(), 3079u);
    EXPECT_EQ(after.substr(3067), "MNOPQRSTUVWX");
    EXPECT_EQ(after.substr(name_at(128), 12), "ABCDEFGHIJKL");
}

// The file went away while the editor ran: the user is told, nothing is made
// in its place, the edit stays in memory.
TEST_F(ToneEditor, FinalWriteFailingIsReported) {
    start_screen(VideoAdapter::vga);
    // No card is chosen here: the name is set by hand and tone8.dat is never made, so the write at
    // 0 finds no file.
    tones::chosen_tone_file = tones::tone_file_name('8');
    keys("\"3\" enter \"nm\" enter \"ty\" enter \"0\" enter enter");
    tones::edit_tone_file();
    EXPECT_TRUE(all_keys_taken());
    EXPECT_EQ(beeps_at(3000), 1);
    EXPECT_FALSE(std::filesystem::exists("tone8.dat"));
    EXPECT_EQ(tones::tone_names[2], entry(typed_nm));
}

}  // namespace
