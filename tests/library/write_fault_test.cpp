// A disk that takes no more bytes: the file-size limit of the process stops
// writes at a chosen offset, as a full disk stops them. Whatever failed, the
// user is told, the timbre stays marked unsaved and the file keeps whole
// records with nothing of the old ones lost.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "library/library.h"
#include "tests/library/library_fixture.h"
#include "tests/support/screen_probe.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/write_fault.h"

namespace {

using test::file_of;
using test::FileSizeLimit;
using test::typed_record;

std::vector<library::LibraryRecord> three() {
    return {typed_record("PIANO", 10), typed_record("ORGAN", 70), typed_record("BASS", 130)};
}

timbre::TimbreData edited() {
    timbre::TimbreData block;
    block.bytes.fill(0x5A);
    return block;
}

struct FaultCase {
    const char* what;
    std::string file;    // the library before
    rlim_t limit;        // where the disk is full
    const char* loaded;  // the entry the timbre came from, "" for none
    int slot;
    void (*command)();
    const char* keys;  // the prompt, then the message's key
};

class WriteFaults : public test::LibraryFixture {};

TEST_F(WriteFaults, AreReportedAndLoseNothing) {
    const FaultCase cases[] = {
        {"save of a new timbre into an empty library", "", 30, "", 0, library::save_timbre, "\"piano\" enter space"},
        {"save As... half-way through the record", file_of(three()), 62 * 3 + 40, "ORGAN     ", 1,
         library::save_timbre_as, "\"copy\" enter space"},
        {"save As... with no byte written", file_of(three()), 62 * 3, "ORGAN     ", 1, library::save_timbre_as,
         "\"copy\" enter space"},
        {"save As... after a stray tail", file_of(three()) + "tail", 62 * 3 + 10, "", 0, library::save_timbre_as,
         "\"copy\" enter space"},
        {"overwrite half-way through the record", file_of(three()), 62 * 2 + 20, "BASS      ", 2, library::save_timbre,
         "space"},
        {"save on an entry beyond the file", file_of(three()), 62 * 3 + 1, "            ", 9, library::save_timbre,
         "space"},
    };
    start_screen(platform::VideoAdapter::vga);
    for (const FaultCase& c : cases) {
        messages.clear();
        write_file("LIB.tmb", c.file);
        std::strcpy(library::library_name, "LIB");
        std::strcpy(library::library_path, "LIB.tmb");
        {
            platform::DosFile f = platform::dos_open("LIB.tmb", platform::OpenMode::read);
            library::read_name_table(f);
        }
        const auto names_before = library::library_names;
        std::strcpy(library::timbre_name, c.loaded);
        library::current_slot = c.slot;
        timbre::current_timbre = edited();
        shell::modified_mark = '*';
        script(c.keys);
        {
            FileSizeLimit limit(c.limit);
            ASSERT_TRUE(limit.set());
            c.command();
        }
        EXPECT_TRUE(all_taken()) << c.what;
        EXPECT_EQ(messages, std::vector<int>{17}) << c.what;
        EXPECT_EQ(shell::modified_mark, '*') << c.what;
        const std::string after = read("LIB.tmb");
        EXPECT_EQ(after.size() % 62, 0u) << c.what;
        // Whole records of the file before, not one byte of them changed.
        EXPECT_EQ(after, c.file.substr(0, after.size())) << c.what;
        EXPECT_EQ(after.size(), c.file.size() / 62 * 62) << c.what;
        EXPECT_TRUE(library::library_names == names_before) << c.what;
        EXPECT_STREQ(library::timbre_name, c.loaded) << c.what;
        EXPECT_EQ(library::current_slot, c.slot) << c.what;
        EXPECT_TRUE(library::library_open()) << c.what;
    }
}

// The same disk with room for exactly one more record takes it.
TEST_F(WriteFaults, ARecordThatFitsIsWritten) {
    start_screen(platform::VideoAdapter::vga);
    write_file("LIB.tmb", file_of(three()));
    std::strcpy(library::library_name, "LIB");
    std::strcpy(library::library_path, "LIB.tmb");
    timbre::current_timbre = edited();
    shell::modified_mark = '*';
    script("\"copy\" enter");
    {
        FileSizeLimit limit(62 * 4);
        library::save_timbre_as();
    }
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(shell::modified_mark, ' ');
    EXPECT_EQ(read("LIB.tmb"), file_of(three()) + test::bytes_of(library::make_record("COPY      \0\0", edited())));
}

// A sort whose writes fail stops, says so and leaves the library open, its
// name table read from the file as the sort left it: the disk refuses the
// library's third write (the first of the second swap), after the backup.
TEST(SortOnFailingDisk, StopsAndKeepsTheLibraryOpen) {
    test::WorkFolder folder;
    std::vector<library::LibraryRecord> reversed;
    for (const char* n : {"J", "I", "H", "G", "F", "E", "D", "C", "B", "A"}) reversed.push_back(typed_record(n, 1));
    const std::string before = file_of(reversed);
    folder.write("LIB.tmb", before);
    folder.write("tone0.dat", std::string(3079, ' '));
    test::RunOptions options;
    options.video = "hercules";
    options.env = test::write_fault("LIB.tmb", 3, test::WriteFault::error, ENOSPC);
    const test::RunResult r = test::run_headless(
        folder, "alt-f o \"lib\" enter alt-o l snap:stopped.png space alt-f l snap:names.png esc alt-f q", options);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(folder.read("LIB.bak"), before);
    const std::string after = folder.read("LIB.tmb");
    ASSERT_EQ(after.size(), before.size());
    // The first swap is in the file, the second did not start.
    EXPECT_EQ(after.substr(0, 62), before.substr(9 * 62, 62));
    EXPECT_EQ(after.substr(9 * 62, 62), before.substr(0, 62));
    EXPECT_EQ(after.substr(62, 8 * 62), before.substr(62, 8 * 62));

    const test::Image stopped = test::read_png((folder / "stopped.png").string());
    EXPECT_TRUE(probe::shows_text(stopped, probe::mono.x(150), probe::mono.y(120),
                                  "Disk error! Sort stopped, see .bak file", probe::mono.box_text(),
                                  probe::mono.face(4)));
    // The chooser lists the name table; row 1 holds the cursor bar.
    const test::Image names = test::read_png((folder / "names.png").string());
    for (int row = 1; row < 10; ++row) {
        char line[32];
        std::snprintf(line, sizeof line, "%3d. %.10s", row + 1, after.c_str() + 62 * row);
        EXPECT_TRUE(probe::shows_text(names, probe::mono.x(352), probe::mono.y(20 + 13 * row), line,
                                      probe::mono.box_text(), probe::mono.face(58)))
            << row;
    }
}

}  // namespace
