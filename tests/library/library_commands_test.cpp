// The library commands run in this process, keys from scripts, checked by the
// bytes of the files and the messages shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "library/library.h"
#include "tests/library/library_fixture.h"

namespace {

using library::LibraryRecord;
using platform::VideoAdapter;
using test::file_of;
using test::typed_record;

constexpr VideoAdapter both_modes[] = {VideoAdapter::vga, VideoAdapter::hercules};

const char* mode_name(VideoAdapter a) { return a == VideoAdapter::vga ? "colour" : "mono"; }

std::vector<LibraryRecord> ten_records() {
    std::vector<LibraryRecord> records;
    const char* names[] = {"PIANO", "ORGAN", "BASS", "FLUTE", "BRASS", "HARP", "VIOLIN", "CELLO", "OBOE", "TUBA"};
    uint8_t fill = 10;
    for (const char* n : names) records.push_back(typed_record(n, fill += 20));
    return records;
}

timbre::TimbreData edited_block() {
    timbre::TimbreData block;
    for (std::size_t i = 0; i < block.bytes.size(); ++i) block[i] = static_cast<uint8_t>(200 - i);
    return block;
}

std::string record_bytes(const char* name12, const timbre::TimbreData& data) {
    return test::bytes_of(library::make_record(name12, data));
}

std::string screen_pixels() {
    std::string pixels;
    for (int y = 0; y <= platform::getmaxy(); ++y)
        for (int x = 0; x <= platform::getmaxx(); ++x) pixels += static_cast<char>(platform::getpixel(x, y));
    return pixels;
}

class LibraryCommands : public test::LibraryFixture {
protected:
    void open(const std::string& typed, const std::string& more_keys = "") {
        script("\"" + typed + "\" enter " + more_keys);
        library::open_library();
    }
};

TEST_F(LibraryCommands, NewLibraryThenSaveAppendsRecordZeroWithTheTypedName) {
    for (VideoAdapter mode : both_modes) {
        start_screen(mode);
        std::filesystem::remove("LIB.tmb");
        library::timbre_name[0] = '\0';
        library::current_slot = 5;
        timbre::current_timbre = edited_block();
        shell::modified_mark = '*';
        script("\"lib\" enter");
        library::new_library();
        EXPECT_TRUE(library::library_open()) << mode_name(mode);
        EXPECT_EQ(read("LIB.tmb"), "") << mode_name(mode);
        EXPECT_STREQ(library::library_path, "LIB.tmb");

        script("\"piano\" enter");
        library::save_timbre();
        EXPECT_TRUE(all_taken());
        EXPECT_EQ(read("LIB.tmb"), record_bytes("PIANO     \0\0", edited_block())) << mode_name(mode);
        EXPECT_EQ(library::current_slot, 0);
        EXPECT_STREQ(library::timbre_name, "PIANO     ");
        EXPECT_STREQ(library::library_names[0].data(), "PIANO     ");
        EXPECT_EQ(shell::modified_mark, ' ');
        EXPECT_TRUE(messages.empty());
    }
}

struct NameTyped {
    const char* keys;
    std::string stored;  // the 12 name bytes in the file
};

TEST_F(LibraryCommands, SaveAsStoresTheNameAsThePromptLeftIt) {
    const NameTyped cases[] = {
        {"enter", std::string("          \0\0", 12)},
        {"\"abcdefghijkl\" enter", "ABCDEFGHIJKL"},
        {"\"Or gan2\" enter", std::string("OR GAN2   \0\0", 12)},
    };
    start_screen(VideoAdapter::vga);
    write_file("LIB.tmb", "");
    open("LIB");
    std::string expected;
    for (const NameTyped& c : cases) {
        script(c.keys);
        library::save_timbre_as();
        expected += c.stored + std::string(50, '\0');
    }
    EXPECT_EQ(read("LIB.tmb"), expected);
    EXPECT_STREQ(library::library_names[1].data(), "ABCDEFGHIJKL");
}

TEST_F(LibraryCommands, LoadEntrySevenThenSaveRewritesRecordSixInPlace) {
    for (VideoAdapter mode : both_modes) {
        start_screen(mode);
        const auto records = ten_records();
        write_file("ten.TMB", file_of(records));  // copied from DOS in another case
        open("ten");
        ASSERT_TRUE(library::library_open()) << mode_name(mode);
        shell::modified_mark = '*';
        script("down down down down down down enter");
        library::load_timbre();
        EXPECT_EQ(library::current_slot, 6);
        EXPECT_STREQ(library::timbre_name, "VIOLIN    ");
        EXPECT_EQ(timbre::current_timbre.bytes, records[6].data.bytes);
        EXPECT_EQ(shell::modified_mark, '*');  // loading leaves the mark alone

        timbre::current_timbre[26] = 99;
        library::save_timbre();
        auto expected = records;
        expected[6].data[26] = 99;
        EXPECT_EQ(read("ten.TMB"), file_of(expected)) << mode_name(mode);
        EXPECT_EQ(shell::modified_mark, ' ');
        EXPECT_EQ(library::current_slot, 6);
        EXPECT_TRUE(messages.empty());
    }
}

TEST_F(LibraryCommands, SaveAsAppendsAndTheNextSaveOverwritesTheNewRecord) {
    start_screen(VideoAdapter::vga);
    const auto records = ten_records();
    write_file("TEN.tmb", file_of(records));
    open("TEN");
    script("down down down down down down enter");
    library::load_timbre();
    script("\"copy\" enter");
    library::save_timbre_as();
    EXPECT_EQ(library::current_slot, 10);
    EXPECT_STREQ(library::library_names[10].data(), "COPY      ");
    EXPECT_EQ(read("TEN.tmb"), file_of(records) + record_bytes("COPY      \0\0", records[6].data));

    timbre::current_timbre[30] = 7;
    library::save_timbre();
    auto changed = records[6].data;
    changed[30] = 7;
    EXPECT_EQ(read("TEN.tmb"), file_of(records) + record_bytes("COPY      \0\0", changed));
}

TEST_F(LibraryCommands, AFullLibraryGivesMessageSevenAndStaysAsItWas) {
    start_screen(VideoAdapter::vga);
    std::vector<LibraryRecord> full;
    for (int i = 0; i < 160; ++i) full.push_back(typed_record(("N" + std::to_string(i)).c_str(), 3));
    write_file("FULL.tmb", file_of(full));
    open("FULL");
    shell::modified_mark = '*';
    script("\"extra\" enter space");
    library::save_timbre_as();
    EXPECT_EQ(messages, std::vector<int>{7});
    EXPECT_EQ(read("FULL.tmb"), file_of(full));
    EXPECT_STREQ(library::timbre_name, "EXTRA     ");
    EXPECT_EQ(shell::modified_mark, '*');
    EXPECT_STREQ(library::library_names[159].data(), "N159      ");
}

TEST_F(LibraryCommands, OpeningAMissingLibraryGivesMessageOneAndClosesTheOpenOne) {
    start_screen(VideoAdapter::vga);
    write_file("OLD.tmb", file_of({typed_record("PIANO", 1)}));
    open("OLD");
    ASSERT_TRUE(library::library_open());
    open("NOPE", "space");
    EXPECT_EQ(messages, std::vector<int>{1});
    EXPECT_FALSE(library::library_open());
    EXPECT_STREQ(library::library_path, "NOPE.tmb");
    EXPECT_STREQ(library::library_names[0].data(), "PIANO     ");  // the table is kept
}

TEST_F(LibraryCommands, NewLibraryNeverTouchesAnExistingFileInAnyCase) {
    start_screen(VideoAdapter::vga);
    const char* existing[] = {"EXIST.tmb", "other.TMB", "Third.Tmb"};
    for (const char* name : existing) write_file(name, "precious bytes");
    const char* typed[] = {"exist", "OTHER", "third"};
    for (const char* t : typed) {
        messages.clear();
        write_file("OPEN.tmb", "");
        open("OPEN");
        script(std::string("\"") + t + "\" enter space");
        library::new_library();
        EXPECT_EQ(messages, std::vector<int>{4}) << t;
        EXPECT_FALSE(library::library_open()) << t;
    }
    for (const char* name : existing) EXPECT_EQ(read(name), "precious bytes") << name;
    EXPECT_EQ(platform::dos_find("*.tmb").size(), 4u);  // nothing was created beside them and OPEN.tmb
}

TEST_F(LibraryCommands, ANameOfBlanksIsNoFile) {
    start_screen(VideoAdapter::vga);
    script("enter space");
    library::new_library();
    script("enter space");
    library::open_library();
    EXPECT_EQ(messages, (std::vector<int>{4, 1}));
    EXPECT_FALSE(library::library_open());
    EXPECT_FALSE(std::filesystem::exists(".tmb"));
}

TEST_F(LibraryCommands, NewLibraryListsOnlyEmptyEntries) {
    start_screen(VideoAdapter::vga);
    write_file("OLD.tmb", file_of(ten_records()));
    open("OLD");
    script("\"fresh\" enter");
    library::new_library();
    for (const auto& e : library::library_names) ASSERT_STREQ(e.data(), "            ");
}

struct WithoutLibrary {
    const char* command;
    void (*run)();
};

TEST_F(LibraryCommands, CommandsWithoutAnOpenLibraryGiveMessageTwo) {
    const WithoutLibrary cases[] = {
        {"load", library::load_timbre},
        {"save", library::save_timbre},
        {"save as", library::save_timbre_as},
        {"sort", library::sort_library},
    };
    start_screen(VideoAdapter::vga);
    for (const WithoutLibrary& c : cases) {
        messages.clear();
        std::strcpy(library::timbre_name, "KEPT");
        script("space");
        c.run();
        EXPECT_EQ(messages, std::vector<int>{2}) << c.command;
        EXPECT_TRUE(all_taken()) << c.command;
        // Only the sort forgets the name, library or not.
        EXPECT_STREQ(library::timbre_name, c.run == library::sort_library ? "" : "KEPT") << c.command;
    }
}

TEST_F(LibraryCommands, AVanishedLibraryFileGivesMessageOneAndClosesTheLibrary) {
    start_screen(VideoAdapter::vga);
    write_file("GONE.tmb", file_of(ten_records()));
    open("GONE");
    std::filesystem::remove("GONE.tmb");
    const auto before = timbre::current_timbre;
    script("down down enter space");
    library::load_timbre();
    EXPECT_EQ(messages, std::vector<int>{1});
    EXPECT_FALSE(library::library_open());
    EXPECT_EQ(library::current_slot, 2);  // the choice was made before
    EXPECT_STREQ(library::timbre_name, "BASS      ");
    EXPECT_EQ(timbre::current_timbre.bytes, before.bytes);

    write_file("GONE.tmb", file_of(ten_records()));
    open("GONE");
    script("down down enter");
    library::load_timbre();
    std::filesystem::remove("GONE.tmb");
    script("space");
    library::save_timbre();  // an overwrite: the file must be there
    EXPECT_EQ(messages, (std::vector<int>{1, 1}));
    EXPECT_FALSE(library::library_open());
    EXPECT_FALSE(std::filesystem::exists("GONE.tmb"));
}

TEST_F(LibraryCommands, ChoosingAnEmptyEntryChangesOnlyNameAndSlot) {
    start_screen(VideoAdapter::vga);
    write_file("TEN.tmb", file_of(ten_records()));
    open("TEN");
    timbre::current_timbre = edited_block();
    const std::string screen = screen_pixels();
    script("pgdn down down down down enter");  // entry 45
    library::load_timbre();
    EXPECT_EQ(library::current_slot, 44);
    EXPECT_STREQ(library::timbre_name, "            ");
    EXPECT_EQ(timbre::current_timbre.bytes, edited_block().bytes);
    EXPECT_TRUE(screen_pixels() == screen);
}

// Save timbre on an entry without a record: the file must stay gapless, so the
// timbre becomes the next record and the name table shows it there.
TEST_F(LibraryCommands, SavingOnAnEntryBeyondTheFileAppendsInstead) {
    start_screen(VideoAdapter::vga);
    const auto records = ten_records();
    write_file("TEN.tmb", file_of(records));
    open("TEN");
    script("pgdn down down down down enter");
    library::load_timbre();
    timbre::current_timbre = edited_block();
    library::save_timbre();
    EXPECT_EQ(read("TEN.tmb"), file_of(records) + record_bytes("            ", edited_block()));
    EXPECT_EQ(library::current_slot, 10);
    EXPECT_STREQ(library::library_names[10].data(), "            ");
    EXPECT_STREQ(library::library_names[44].data(), "            ");
    EXPECT_EQ(shell::modified_mark, ' ');
}

TEST_F(LibraryCommands, AppendingAfterAStrayTailKeepsRecordsInTheirPlaces) {
    start_screen(VideoAdapter::vga);
    const auto records = ten_records();
    write_file("ODD.tmb", file_of({records[0], records[1]}) + std::string(20, 'z'));
    open("ODD");
    timbre::current_timbre = edited_block();
    script("\"new\" enter");
    library::save_timbre_as();
    EXPECT_EQ(read("ODD.tmb"), file_of({records[0], records[1]}) + record_bytes("NEW       \0\0", edited_block()));
    EXPECT_EQ(library::current_slot, 2);
}

struct ChooserCase {
    const char* keys;
    int chosen;
};

TEST_F(LibraryCommands, ChooserMovesWithinAPageAndWrapsThePages) {
    const ChooserCase cases[] = {
        {"enter", 1},
        {"esc", 0},
        {"down enter", 2},
        {"up enter", 20},
        {"down down down down down down down down down down down down down down down down down down down down enter",
         1},
        {"left enter", 21},
        {"right enter", 21},
        {"right right enter", 1},
        {"left right enter", 1},
        {"right up enter", 40},
        {"pgup enter", 121},
        {"pgdn enter", 41},
        {"pgdn pgdn pgdn pgdn enter", 1},
        {"pgup down pgdn enter", 1},  // a new page puts the bar on its first entry
        {"pgdn down down down down enter", 45},
        {"pgup right up enter", 160},
    };
    for (VideoAdapter mode : both_modes) {
        start_screen(mode);
        for (int i = 0; i < 160; ++i) library::set_name_entry(i, ("E" + std::to_string(i + 1)).c_str());
        for (const ChooserCase& c : cases) {
            std::strcpy(library::timbre_name, "BEFORE");
            const std::string screen = screen_pixels();
            script(c.keys);
            const int chosen = library::choose_entry();
            EXPECT_EQ(chosen, c.chosen) << mode_name(mode) << ": " << c.keys;
            EXPECT_TRUE(all_taken()) << c.keys;
            const std::string name = c.chosen == 0 ? "BEFORE" : "E" + std::to_string(c.chosen);
            EXPECT_EQ(library::timbre_name, name) << c.keys;
            EXPECT_TRUE(screen_pixels() == screen)
                << mode_name(mode) << ": the screen was not put back after " << c.keys;
        }
    }
}

TEST_F(LibraryCommands, ChooserBeepsAtKeysItDoesNotUse) {
    start_screen(VideoAdapter::vga);
    library::clear_name_table();
    script("x f1 home 5 enter");
    EXPECT_EQ(library::choose_entry(), 1);
    EXPECT_EQ(beeps_at(1000), 4);
}

TEST_F(LibraryCommands, ChooserShowsNumberedEntriesAndAnExclusiveOrBar) {
    for (VideoAdapter mode : both_modes) {
        start_screen(mode);
        library::clear_name_table();
        library::set_name_entry(1, "ORGAN     ");
        library::set_name_entry(159, "ABCDEFGHIJKL");
        const unsigned ink = shell::colour_mode() ? 3 : 0;
        const auto cell_text = [&](int column, int row) {
            // The 17th cell of column 0 lies partly under column 1.
            return test::text_on_screen(shell::screen_x(352 + 134 * column), shell::screen_y(20 + 13 * row),
                                        column == 0 ? 16 : 17, ink);
        };
        const auto row_pixels = [](int row) {
            std::string p;
            for (int y = shell::screen_y(18 + 13 * row); y < shell::screen_y(18 + 13 * row) + 11; ++y)
                for (int x = shell::screen_x(350); x <= shell::screen_x(485); ++x)
                    p += static_cast<char>(platform::getpixel(x, y));
            return p;
        };
        std::vector<std::string> texts;
        std::vector<std::string> rows0, rows1;
        on_wait = [&] {
            texts.push_back(cell_text(0, 1) + "|" + cell_text(1, 19));
            rows0.push_back(row_pixels(0));
            rows1.push_back(row_pixels(1));
        };
        script("down up pgup esc");
        library::choose_entry();
        on_wait = nullptr;
        ASSERT_EQ(texts.size(), 4u);
        EXPECT_EQ(texts[0], "  2. ORGAN      | 40.             ") << mode_name(mode);
        EXPECT_EQ(texts[3], "122.            |160. ABCDEFGHIJKL") << mode_name(mode);
        // The bar moves off row 0 onto row 1, and back: both rows as they were.
        EXPECT_NE(rows0[1], rows0[0]);
        EXPECT_NE(rows1[1], rows1[0]);
        EXPECT_EQ(rows0[2], rows0[0]);
        EXPECT_EQ(rows1[2], rows1[0]);
    }
}

struct ListCase {
    const char* what;
    std::vector<std::string> files;
    std::vector<std::string> listed;  // sorted
};

// Row k shows the k-th name of the directory search. Rows 13 to 16 lie under
// the prompt's lines and are not read back.
TEST_F(LibraryCommands, FileListShowsEveryMatchingFileOneBelowTheOther) {
    std::vector<std::string> twenty;
    for (int i = 0; i < 20; ++i) twenty.push_back("LIB" + std::to_string(10 + i) + ".TMB");
    const ListCase cases[] = {
        {"no library file", {"tone1.dat", "readme"}, {}},
        {"names as the file system has them", {"DRUMS.TMB", "piano.tmb", "tone1.dat"}, {"DRUMS.TMB", "piano.tmb"}},
        {"twenty files", twenty, twenty},
    };
    const auto readable = [](int k) { return k < 13 || k > 16; };
    for (const ListCase& c : cases) {
        start_screen(VideoAdapter::vga);
        messages.clear();
        for (const auto& e : std::filesystem::directory_iterator(".")) std::filesystem::remove(e.path());
        for (const std::string& f : c.files) write_file(f, "");
        std::vector<std::string> rows;
        on_wait = [&] {
            if (!rows.empty()) return;
            for (int k = 0; k < 20; ++k) {
                std::string t = test::text_on_screen(510, 20 + 15 * k, 9, 3);
                while (!t.empty() && t.back() == ' ') t.pop_back();
                rows.push_back(t);
            }
        };
        open("X", "space");
        on_wait = nullptr;
        const std::vector<std::string> found = platform::dos_find("*.tmb");
        auto shown = found;
        std::sort(shown.begin(), shown.end());
        ASSERT_EQ(shown, c.listed) << c.what;
        ASSERT_EQ(rows.size(), 20u) << c.what;
        for (int k = 0; k < 20; ++k) {
            if (!readable(k)) continue;
            const std::string expected =
                static_cast<std::size_t>(k) < found.size() ? found[static_cast<std::size_t>(k)] : "";
            EXPECT_EQ(rows[static_cast<std::size_t>(k)], expected) << c.what << " row " << k;
        }
        EXPECT_EQ(messages, std::vector<int>{1}) << c.what;  // there is no X.tmb
    }
}

}  // namespace
