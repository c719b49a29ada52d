// Library sort: the backup, the order of the records in the file, and what
// the sort leaves of the library state.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "library/library.h"
#include "tests/library/library_fixture.h"
#include "tests/support/sort_orders.h"

namespace {

using library::LibraryRecord;
using test::bytes_of;
using test::file_of;
using test::typed_record;

// The key as the format defines it, worked out here on the record's bytes.
std::string key_of(const std::string& record) { return record.substr(0, record.find('\0')); }

std::vector<std::string> records_in(const std::string& file) {
    std::vector<std::string> records;
    for (std::size_t at = 0; at + 62 <= file.size(); at += 62) records.push_back(file.substr(at, 62));
    return records;
}

LibraryRecord twelve(const char* name, uint8_t first_data_byte) {
    LibraryRecord r = typed_record(name, 1);
    r.data[0] = first_data_byte;
    return r;
}

std::vector<LibraryRecord> random_library(int count, unsigned seed) {
    std::mt19937 random(seed);
    const char* names[] = {"PIANO", "PIANO2", "ORGAN", "BASS", "ABCDEFGHIJKL", "Z", "a"};
    std::vector<LibraryRecord> records;
    for (int i = 0; i < count; ++i) {
        LibraryRecord r = typed_record(names[random() % 7], static_cast<uint8_t>(random() % 50 + 1));
        r.data[0] = static_cast<uint8_t>(random() % 3 + 1);  // equal 12-character names differ here, or not
        records.push_back(r);
    }
    return records;
}

// Distinct names, in the order of n.
LibraryRecord numbered(int n) {
    const char name[] = {static_cast<char>('A' + n / 676 % 26), static_cast<char>('A' + n / 26 % 26),
                         static_cast<char>('A' + n % 26), 0};
    return typed_record(name, static_cast<uint8_t>(n % 50 + 1));
}

// Every partition as lopsided as it can be.
std::vector<LibraryRecord> against_the_middle_pivot(int count) {
    std::vector<LibraryRecord> records;
    for (const int rank : test::ranks_against_the_middle_pivot(count)) records.push_back(numbered(rank));
    return records;
}

struct SortCase {
    const char* what;
    std::vector<LibraryRecord> records;
    std::string tail;                      // bytes after the last whole record
    std::vector<std::string> first_names;  // expected, when given
};

class LibrarySort : public test::LibraryFixture {};

TEST_F(LibrarySort, OrdersTheRecordsByTheirKeysAfterABackup) {
    std::vector<LibraryRecord> sorted5;
    for (const char* n : {"A", "B", "C", "D", "E"}) sorted5.push_back(typed_record(n, 5));
    const SortCase cases[] = {
        {"three names",
         {typed_record("ORGAN", 1), typed_record("BASS", 2), typed_record("PIANO", 3)},
         "",
         {"BASS      ", "ORGAN     ", "PIANO     "}},
        {"blank before digit", {typed_record("PIANO2", 1), typed_record("PIANO", 2)}, "", {"PIANO     ", "PIANO2    "}},
        {"equal 12-character names by their data",
         {twelve("ABCDEFGHIJKL", 9), twelve("ABCDEFGHIJKL", 3), twelve("ABCDEFGHIJKL", 6)},
         "",
         {}},
        {"empty library", {}, "", {}},
        {"already sorted", sorted5, "", {"A         ", "B         ", "C         ", "D         ", "E         "}},
        {"one record", {typed_record("SOLO", 4)}, "", {"SOLO      "}},
        {"a stray tail stays where it is",
         {typed_record("Y", 1), typed_record("X", 1)},
         "tail!",
         {"X         ", "Y         "}},
        {"200 records, all ordered", random_library(200, 7), "", {}},
        {"many equal keys", random_library(61, 11), "", {}},
    };
    start_screen(platform::VideoAdapter::vga);
    for (const SortCase& c : cases) {
        const std::string before = file_of(c.records) + c.tail;
        write_file("LIB.tmb", before);
        std::filesystem::remove("LIB.bak");
        std::strcpy(library::library_name, "LIB");
        std::strcpy(library::library_path, "LIB.tmb");
        std::strcpy(library::timbre_name, "LOADED");
        library::current_slot = 3;
        library::sort_library();

        EXPECT_EQ(read("LIB.bak"), before) << c.what;
        const std::string after = read("LIB.tmb");
        ASSERT_EQ(after.size(), before.size()) << c.what;
        EXPECT_EQ(after.substr(after.size() - c.tail.size()), c.tail) << c.what;
        auto got = records_in(after);
        auto had = records_in(before);
        EXPECT_TRUE(std::is_sorted(got.begin(), got.end(), [](const std::string& a, const std::string& b) {
            return key_of(a) < key_of(b);
        })) << c.what;
        std::sort(had.begin(), had.end());
        auto got_set = got;
        std::sort(got_set.begin(), got_set.end());
        EXPECT_EQ(got_set, had) << c.what << ": records were lost or changed";

        for (std::size_t i = 0; i < c.first_names.size(); ++i)
            EXPECT_EQ(got[i].substr(0, 10), c.first_names[i]) << c.what;
        for (std::size_t i = 0; i < 160; ++i) {
            const std::string expected =
                i < got.size() ? got[i].substr(0, got[i].substr(0, 12).find('\0')).substr(0, 12) : std::string(12, ' ');
            ASSERT_EQ(library::library_names[i].data(), expected) << c.what << " entry " << i;
        }
        EXPECT_STREQ(library::timbre_name, "") << c.what;
        EXPECT_EQ(library::current_slot, 3) << c.what;
        EXPECT_TRUE(library::library_open()) << c.what;
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(LibrarySort, EqualTwelveCharacterNamesFollowTheirDataBytes) {
    start_screen(platform::VideoAdapter::vga);
    write_file("LIB.tmb", file_of({twelve("ABCDEFGHIJKL", 9), twelve("ABCDEFGHIJKL", 3), twelve("ABCDEFGHIJKL", 6)}));
    std::strcpy(library::library_name, "LIB");
    std::strcpy(library::library_path, "LIB.tmb");
    library::sort_library();
    const auto got = records_in(read("LIB.tmb"));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(static_cast<uint8_t>(got[0][12]), 3);
    EXPECT_EQ(static_cast<uint8_t>(got[1][12]), 6);
    EXPECT_EQ(static_cast<uint8_t>(got[2][12]), 9);
}

TEST_F(LibrarySort, ASecondSortReplacesTheBackupWithTheSortedLibrary) {
    start_screen(platform::VideoAdapter::vga);
    write_file("LIB.tmb", file_of({typed_record("ORGAN", 1), typed_record("BASS", 2)}));
    write_file("lib.BAK", "an old backup in another letter case");
    std::strcpy(library::library_name, "LIB");
    std::strcpy(library::library_path, "LIB.tmb");
    library::sort_library();
    const std::string once = read("LIB.tmb");
    library::sort_library();
    EXPECT_EQ(read("lib.BAK"), once);
    EXPECT_EQ(read("LIB.tmb"), once);
}

// The steps of the sort done on a vector: the order of equal keys and the
// number of record reads are theirs.
struct Model {
    std::vector<std::string> r;
    long reads = 0;
    int compare(int k, const std::string& pivot) {
        ++reads;
        const std::string key = key_of(r[static_cast<std::size_t>(k)]);
        return key < pivot ? -1 : (key == pivot ? 0 : 1);
    }
    void sort(int lo, int hi) {
        int i = lo, j = hi;
        ++reads;
        const std::string pivot = key_of(r[static_cast<std::size_t>((lo + hi) / 2)]);
        do {
            while (compare(i, pivot) < 0 && i < hi) ++i;
            while (compare(j, pivot) > 0 && j > lo) --j;
            if (i <= j) {
                reads += 2;
                std::swap(r[static_cast<std::size_t>(i)], r[static_cast<std::size_t>(j)]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (lo < j) sort(lo, j);
        if (i < hi) sort(i, hi);
    }
};

TEST_F(LibrarySort, FollowsTheMiddlePivotQuicksortStepByStep) {
    // Every library of up to five records over three names, where the bounds
    // of the scans come into play, and a larger one with many equal keys.
    std::vector<std::vector<LibraryRecord>> libraries{random_library(97, 3), against_the_middle_pivot(40)};
    std::vector<LibraryRecord> ascending, descending, equal;
    for (int n = 0; n < 90; ++n) {
        ascending.push_back(numbered(n));
        descending.push_back(numbered(89 - n));
        equal.push_back(typed_record("SAME", static_cast<uint8_t>(n + 1)));
    }
    libraries.insert(libraries.end(), {ascending, descending, equal});
    const char* names[] = {"A", "B", "C"};
    for (int n = 1; n <= 5; ++n) {
        int combinations = 1;
        for (int i = 0; i < n; ++i) combinations *= 3;
        for (int code = 0; code < combinations; ++code) {
            std::vector<LibraryRecord> records;
            for (int i = 0, rest = code; i < n; ++i, rest /= 3)
                records.push_back(typed_record(names[rest % 3], static_cast<uint8_t>(i + 1)));
            libraries.push_back(records);
        }
    }
    for (const auto& records : libraries) {
        const int last = static_cast<int>(records.size()) - 1;
        write_file("LIB.tmb", file_of(records));
        Model model{records_in(file_of(records))};
        model.sort(0, last);

        platform::DosFile file = platform::dos_open("LIB.tmb", platform::OpenMode::read_write);
        library::SortCounts counts;
        ASSERT_TRUE(library::sort_records(file, 0, last, &counts));
        file.close();
        ASSERT_EQ(records_in(read("LIB.tmb")), model.r) << records.size() << " records";
        ASSERT_EQ(counts.reads, model.reads) << records.size() << " records";
    }
}

TEST_F(LibrarySort, AFileBuiltAgainstTheMiddlePivotSortsOnASmallStack) {
    // A call per record runs out of stack long before this: the limit stops
    // the stack growing past what the test program has already mapped (some
    // 130 KB), and a call holds a record and more.
    constexpr int count = 1000;
    const auto records = against_the_middle_pivot(count);
    write_file("LIB.tmb", file_of(records));
    Model model{records_in(file_of(records))};
    model.sort(0, count - 1);
    for (int k = 0; k < count; ++k)
        ASSERT_EQ(model.r[static_cast<std::size_t>(k)], records_in(file_of({numbered(k)}))[0]);

    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit small{32 * 1024, 32 * 1024};
        if (setrlimit(RLIMIT_STACK, &small) != 0) _exit(3);
        platform::DosFile file = platform::dos_open("LIB.tmb", platform::OpenMode::read_write);
        const bool sorted = library::sort_records(file, 0, count - 1);
        _exit(sorted && file.close() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the sort died of signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(records_in(read("LIB.tmb")), model.r);
}

// Every write of the sort is in the file at once: a program killed right
// after the sort, its file still open, leaves the file sorted.
TEST_F(LibrarySort, ItsWritesAreInTheFileWhenItsProgramIsKilled) {
    const auto records = random_library(160, 11);
    write_file("LIB.tmb", file_of(records));
    Model model{records_in(file_of(records))};
    model.sort(0, 159);

    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::DosFile file = platform::dos_open("LIB.tmb", platform::OpenMode::read_write);
        if (!library::sort_records(file, 0, 159)) _exit(1);
        raise(SIGKILL);
        _exit(2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    EXPECT_EQ(records_in(read("LIB.tmb")), model.r);
}

TEST_F(LibrarySort, StopsAtAFailedReadOrWrite) {
    const std::string before = file_of({typed_record("ORGAN", 1), typed_record("BASS", 2), typed_record("ALTO", 3)});
    write_file("LIB.tmb", before);
    {
        platform::DosFile read_only = platform::dos_open("LIB.tmb", platform::OpenMode::read);
        EXPECT_FALSE(library::sort_records(read_only, 0, 2));
    }
    EXPECT_EQ(read("LIB.tmb"), before);
    {
        platform::DosFile file = platform::dos_open("LIB.tmb", platform::OpenMode::read_write);
        EXPECT_FALSE(library::sort_records(file, 0, 5));  // records 3 to 5 are not there
    }
    platform::DosFile file = platform::dos_open("LIB.tmb", platform::OpenMode::read_write);
    library::SortCounts counts;
    EXPECT_TRUE(library::sort_records(file, 0, -1, &counts));  // no record: nothing read
    EXPECT_EQ(counts.reads, 0);
}

}  // namespace
