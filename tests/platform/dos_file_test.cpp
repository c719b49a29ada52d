#include "platform/dos/dos_file.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/deadline.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/harness.h"
#include "tests/support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;
using test::file_bytes;
using test::ScratchDirectory;

class DosFileTest : public ::testing::Test {
    ScratchDirectory scratch_;
};

void write_file(const std::string& name, const std::string& content) {
    std::ofstream out(name, std::ios::binary);
    out << content;
}

std::string read_all(DosFile& file) {
    std::string content;
    std::array<char, 64> chunk{};
    long n;
    while ((n = file.read(chunk.data(), chunk.size())) > 0) content.append(chunk.data(), static_cast<std::size_t>(n));
    return content;
}

// Names in the current directory, in the order readdir gives them.
std::vector<std::string> directory_names() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(".")) names.push_back(entry.path().filename().string());
    return names;
}

std::set<std::string> sorted_directory_names() {
    const auto names = directory_names();
    return {names.begin(), names.end()};
}

TEST_F(DosFileTest, OpenFindsAnyCasePreferringTheExactName) {
    write_file("piano.tmb", "lower");
    write_file("PIANO.TMB", "upper");

    DosFile lower = dos_open("piano.tmb", OpenMode::read);
    DosFile upper = dos_open("PIANO.TMB", OpenMode::read);
    ASSERT_TRUE(lower && upper);
    EXPECT_EQ(read_all(lower), "lower");
    EXPECT_EQ(read_all(upper), "upper");

    // No exact match: the first case variant in directory order.
    const auto names = directory_names();
    const auto first = std::find_if(names.begin(), names.end(),
                                    [](const std::string& n) { return n == "piano.tmb" || n == "PIANO.TMB"; });
    ASSERT_NE(first, names.end());
    EXPECT_EQ(dos_resolve("Piano.Tmb"), *first);
    DosFile mixed = dos_open("Piano.Tmb", OpenMode::read);
    ASSERT_TRUE(mixed);
    EXPECT_EQ(read_all(mixed), *first == "piano.tmb" ? "lower" : "upper");
}

TEST_F(DosFileTest, OpenFailsForMissingFilesAndDirectories) {
    fs::create_directory("folder");
    EXPECT_FALSE(dos_open("nothing.dat", OpenMode::read));
    EXPECT_FALSE(dos_open("", OpenMode::read));
    EXPECT_FALSE(dos_open("folder", OpenMode::read));
    EXPECT_FALSE(dos_open("FOLDER", OpenMode::read_write));
    EXPECT_TRUE(dos_resolve("nothing.dat").empty());
    EXPECT_FALSE(dos_exists("nothing.dat"));
}

TEST_F(DosFileTest, ResolveMatchesCaseOnlyInTheLastComponent) {
    fs::create_directory("Sub");
    write_file("Sub/Piano.tmb", "x");
    EXPECT_EQ(dos_resolve("Sub/PIANO.TMB"), "Sub/Piano.tmb");
    EXPECT_TRUE(dos_resolve("sub/Piano.tmb").empty());
}

TEST_F(DosFileTest, ReadWriteSeekLengthAndTruncate) {
    DosFile file = dos_create_new("data.bin");
    ASSERT_TRUE(file);
    EXPECT_EQ(file.write("hello world", 11), 11);
    EXPECT_EQ(file.length(), 11);
    EXPECT_EQ(file.seek(6, SeekFrom::start), 6);
    std::array<char, 5> word{};
    EXPECT_EQ(file.read(word.data(), word.size()), 5);
    EXPECT_EQ(std::string(word.data(), word.size()), "world");
    EXPECT_EQ(file.read(word.data(), word.size()), 0);
    EXPECT_EQ(file.seek(-5, SeekFrom::end), 6);
    EXPECT_EQ(file.seek(-1, SeekFrom::current), 5);
    EXPECT_EQ(file.seek(-1, SeekFrom::start), -1);
    EXPECT_TRUE(file.truncate(5));
    EXPECT_EQ(file.length(), 5);
    EXPECT_FALSE(file.truncate(-1));

    DosFile moved = std::move(file);
    EXPECT_FALSE(file.is_open());  // NOLINT(bugprone-use-after-move): the moved-from state is the point
    EXPECT_EQ(file.read(word.data(), word.size()), -1);
    EXPECT_TRUE(moved.close());
    EXPECT_FALSE(moved.is_open());
    EXPECT_EQ(file_bytes("data.bin"), "hello");

    DosFile read_only = dos_open("DATA.BIN", OpenMode::read);
    ASSERT_TRUE(read_only);
    EXPECT_EQ(read_only.write("x", 1), -1);
    EXPECT_EQ(file_bytes("data.bin"), "hello");
}

TEST_F(DosFileTest, CreateNewRefusesAnyCaseVariant) {
    write_file("PIANO.TMB", "keep");
    for (const char* name : {"PIANO.TMB", "piano.tmb", "Piano.Tmb"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(dos_create_new(name));
    }
    EXPECT_EQ(sorted_directory_names(), std::set<std::string>{"PIANO.TMB"});
    EXPECT_EQ(file_bytes("PIANO.TMB"), "keep");

    DosFile fresh = dos_create_new("other.tmb");
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh.length(), 0);
    EXPECT_TRUE(dos_exists("OTHER.TMB"));
}

TEST_F(DosFileTest, CreateTruncatesTheExistingCaseVariant) {
    write_file("Piano.tmb", "old contents");
    {
        DosFile file = dos_create("PIANO.TMB");
        ASSERT_TRUE(file);
        EXPECT_EQ(file.length(), 0);
        EXPECT_EQ(file.write("new", 3), 3);
    }
    EXPECT_EQ(sorted_directory_names(), std::set<std::string>{"Piano.tmb"});
    EXPECT_EQ(file_bytes("Piano.tmb"), "new");

    DosFile created = dos_create("brand.new");
    EXPECT_TRUE(created);
    EXPECT_TRUE(fs::is_regular_file("brand.new"));
}

// What can stand under a file's name besides a regular file. Each is planted
// at name in the current directory; the outside file, when there is one,
// lies in a folder of its own beside the scratch directory's files.
enum class Planted { fifo, directory, socket, link_to_device, link_to_directory, link_to_file, dangling_link };

const char* planted_name(Planted p) {
    switch (p) {
    case Planted::fifo: return "a FIFO";
    case Planted::directory: return "a directory";
    case Planted::socket: return "a socket";
    case Planted::link_to_device: return "a link to /dev/null";
    case Planted::link_to_directory: return "a link to a directory";
    case Planted::link_to_file: return "a link to a file elsewhere";
    case Planted::dangling_link: return "a link to nowhere";
    }
    return "?";
}

void plant(Planted p, const std::string& name) {
    switch (p) {
    case Planted::fifo: ASSERT_EQ(mkfifo(name.c_str(), 0666), 0); break;
    case Planted::directory: fs::create_directory(name); break;
    case Planted::socket: {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", name.c_str());
        ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        close(fd);  // the socket file stays
        break;
    }
    case Planted::link_to_device: fs::create_symlink("/dev/null", name); break;
    case Planted::link_to_directory:
        fs::create_directory("elsewhere");
        fs::create_symlink("elsewhere", name);
        break;
    case Planted::link_to_file:
        fs::create_directory("elsewhere");
        write_file("elsewhere/target", "not yours");
        fs::create_symlink("elsewhere/target", name);
        break;
    case Planted::dangling_link:
        fs::create_directory("elsewhere");
        fs::create_symlink("elsewhere/target", name);
        break;
    }
}

// Only a regular file is a data file: anything else under the name is one
// that cannot be opened, and opening it does not wait. A link to a regular
// file is followed, for reading and writing alike.
TEST_F(DosFileTest, OpenTakesOnlyRegularFilesWithoutWaiting) {
    const test::Deadline deadline;
    const Planted refused[] = {Planted::fifo,           Planted::directory,         Planted::socket,
                               Planted::link_to_device, Planted::link_to_directory, Planted::dangling_link};
    for (const Planted p : refused) {
        SCOPED_TRACE(planted_name(p));
        ScratchDirectory scratch;
        plant(p, "PIANO.TMB");
        EXPECT_FALSE(dos_open("PIANO.TMB", OpenMode::read));
        EXPECT_FALSE(dos_open("piano.tmb", OpenMode::read_write));
    }

    plant(Planted::link_to_file, "PIANO.TMB");
    {
        DosFile file = dos_open("piano.tmb", OpenMode::read_write);
        ASSERT_TRUE(file);
        EXPECT_EQ(read_all(file), "not yours");
        EXPECT_EQ(file.write(" now", 4), 4);
    }
    EXPECT_EQ(file_bytes("elsewhere/target"), "not yours now");
}

// A file the program creates or truncates is never reached through a link,
// nor is a FIFO or device truncated: each refusal leaves the planted entry
// and whatever it points to as they were, and creates nothing.
TEST_F(DosFileTest, CreateGoesThroughNoLinkAndOnlyTruncatesRegularFiles) {
    const test::Deadline deadline;
    const Planted refused[] = {
        Planted::link_to_file, Planted::dangling_link, Planted::link_to_device, Planted::link_to_directory,
        Planted::fifo,         Planted::directory,     Planted::socket};
    for (const Planted p : refused) {
        for (const char* asked : {"file.tmp", "FILE.TMP"}) {
            SCOPED_TRACE(std::string(planted_name(p)) + " asked as " + asked);
            ScratchDirectory scratch;
            plant(p, "file.tmp");
            const auto before = sorted_directory_names();
            const fs::file_type kind = fs::symlink_status("file.tmp").type();
            EXPECT_FALSE(dos_create(asked));
            EXPECT_FALSE(dos_create_new(asked));
            EXPECT_EQ(sorted_directory_names(), before);
            if (p == Planted::link_to_file) {
                EXPECT_EQ(file_bytes("elsewhere/target"), "not yours");
            }
            if (p == Planted::dangling_link || p == Planted::link_to_directory) {
                EXPECT_FALSE(fs::exists("elsewhere/target"));
            }
            EXPECT_EQ(fs::symlink_status("file.tmp").type(), kind);
        }
    }
}

TEST_F(DosFileTest, RenameNeverReplacesAFileInAnyCase) {
    for (const char* target : {"B.TXT", "b.txt", "B.txt"}) {
        SCOPED_TRACE(target);
        ScratchDirectory scratch;
        write_file("a.txt", "first");
        write_file("B.TXT", "second");
        EXPECT_FALSE(dos_rename("a.txt", target));
        EXPECT_EQ(sorted_directory_names(), (std::set<std::string>{"a.txt", "B.TXT"}));
        EXPECT_EQ(file_bytes("a.txt"), "first");
        EXPECT_EQ(file_bytes("B.TXT"), "second");
    }
}

TEST_F(DosFileTest, RenameFindsTheSourceInAnyCase) {
    write_file("old.txt", "content");
    EXPECT_TRUE(dos_rename("OLD.TXT", "new.txt"));
    EXPECT_EQ(sorted_directory_names(), std::set<std::string>{"new.txt"});
    EXPECT_EQ(file_bytes("new.txt"), "content");

    EXPECT_FALSE(dos_rename("missing.txt", "other.txt"));
    EXPECT_FALSE(fs::exists("other.txt"));
}

TEST_F(DosFileTest, ReplaceTakesTheNameOfAnExistingFileInAnyCase) {
    write_file("lib.tmp", "new");
    write_file("LIB.BAK", "old");
    EXPECT_TRUE(dos_replace("LIB.TMP", "lib.bak"));
    EXPECT_EQ(sorted_directory_names(), std::set<std::string>{"LIB.BAK"});
    EXPECT_EQ(file_bytes("LIB.BAK"), "new");
    EXPECT_FALSE(dos_replace("missing.tmp", "LIB.BAK"));
    EXPECT_EQ(file_bytes("LIB.BAK"), "new");
}

// A program that writes by renaming a new file over the name replaces the file
// under an open handle: a lock on the old one guards nothing, and says so.
TEST_F(DosFileTest, ALockTellsWhetherTheNameStillNamesTheFile) {
    write_file("LIB.tmb", "old");
    DosFile old_file = dos_open("lib.tmb", OpenMode::read_write);
    ASSERT_TRUE(old_file);
    EXPECT_TRUE(old_file.lock_as("lib.tmb", LockKind::shared));
    write_file("other", "new");
    fs::rename("other", "LIB.tmb");
    EXPECT_FALSE(old_file.lock_as("lib.tmb", LockKind::shared));
    old_file.close();

    DosFile now = dos_open_locked("lib.tmb", OpenMode::read, LockKind::exclusive);
    ASSERT_TRUE(now);
    EXPECT_EQ(read_all(now), "new");
    EXPECT_FALSE(dos_open_locked("missing.tmb", OpenMode::read, LockKind::exclusive));
}

TEST_F(DosFileTest, RemoveFindsTheFileInAnyCase) {
    write_file("scratch.tmp", "x");
    EXPECT_TRUE(dos_remove("SCRATCH.TMP"));
    EXPECT_FALSE(fs::exists("scratch.tmp"));
    EXPECT_FALSE(dos_remove("scratch.tmp"));
}

TEST(DosWildcardTest, MatchesLikeDos) {
    struct Case {
        const char* pattern;
        const char* name;
        bool expected;
    };
    constexpr std::array cases = {
        Case{"*.tmb", "piano.tmb", true},
        Case{"*.tmb", "PIANO.TMB", true},
        Case{"*.TMB", "piano.tmb", true},
        Case{"*.tmb", "my.set.tmb", true},
        Case{"*.tmb", "piano.tmbx", false},
        Case{"*.tmb", "piano", false},
        Case{"*.tmb", "piano.tmb.bak", false},
        Case{"*mb", "piano.tmb", false},  // '*' stays within the base name
        Case{"*.*", "piano", true},
        Case{"*.*", "piano.tmb", true},
        Case{"*.*", "my.set.tmb", true},
        Case{"*", "piano", true},
        Case{"*", "piano.tmb", false},
        Case{"tone?.dat", "tone1.dat", true},
        Case{"tone?.dat", "TONE1.DAT", true},
        Case{"tone?.dat", "tone.dat", false},
        Case{"tone?.dat", "tone12.dat", false},
        Case{"?????.tmb", "piano.tmb", true},
        Case{"????.tmb", "piano.tmb", false},
        Case{"p*o.t?b", "piano.tmb", true},
        Case{"p*o.t?b", "pianos.tmb", false},
        Case{"a*b*c.x", "aXbYbZc.x", true},
        Case{"a*b*c.x", "aXbYbZ.x", false},
        Case{"*.t*", "piano.tmb", true},
        Case{"*.t*", "piano.dat", false},
        Case{"piano.tmb", "piano.tmb", true},
        Case{"piano.tmb", "piano.tmc", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dos_wildcard_match(c.pattern, c.name), c.expected) << c.pattern << " vs " << c.name;
}

TEST_F(DosFileTest, FindListsMatchingRegularFilesInDirectoryOrder) {
    write_file("piano.tmb", "");
    write_file("PIANO2.TMB", "");
    write_file("notes.txt", "");
    fs::create_directory("folder.tmb");
    fs::create_symlink("piano.tmb", "link.tmb");
    fs::create_symlink("nowhere", "dead.tmb");

    const std::set<std::string> wanted = {"piano.tmb", "PIANO2.TMB", "link.tmb"};
    std::vector<std::string> expected;
    for (const std::string& name : directory_names()) {
        if (wanted.count(name) != 0) expected.push_back(name);
    }
    EXPECT_EQ(dos_find("*.TMB"), expected);
    EXPECT_EQ(dos_find("*.txt"), std::vector<std::string>{"notes.txt"});
    EXPECT_TRUE(dos_find("*.dat").empty());
}

DosTextReader text_reader(const std::string& content) {
    write_file("help.txt", content);
    return DosTextReader(dos_open("help.txt", OpenMode::read));
}

std::vector<std::string> all_lines(DosTextReader& reader, std::size_t max_chars) {
    std::vector<std::string> lines;
    std::string line;
    while (reader.read_line(line, max_chars)) lines.push_back(line);
    EXPECT_TRUE(line.empty());
    return lines;
}

std::vector<std::string> all_words(DosTextReader& reader, std::size_t max_chars) {
    std::vector<std::string> words;
    std::string word;
    while (reader.read_word(word, max_chars)) words.push_back(word);
    return words;
}

TEST_F(DosFileTest, TextReaderTurnsCrLfIntoOneLineEnd) {
    auto reader = text_reader("one\r\ntwo\rthree\n\r\nlast");
    EXPECT_EQ(all_lines(reader, 80), (std::vector<std::string>{"one\n", "two\rthree\n", "\n", "last"}));
}

TEST_F(DosFileTest, TextReaderStopsAtCtrlZ) {
    auto lines = text_reader(
        "abc\r\nde\x1A"
        "fgh\r\n");
    EXPECT_EQ(all_lines(lines, 80), (std::vector<std::string>{"abc\n", "de"}));

    auto words = text_reader(
        "abc de\x1A"
        "fgh");
    EXPECT_EQ(all_words(words, 80), (std::vector<std::string>{"abc", "de"}));
}

TEST_F(DosFileTest, TextReaderCutsLinesLikeFgets) {
    auto reader = text_reader("abcdefghij\r\nabcd\r\nabc\r\n");
    EXPECT_EQ(all_lines(reader, 4), (std::vector<std::string>{"abcd", "efgh", "ij\n", "abcd", "\n", "abc\n"}));

    auto split_line_end = text_reader("abc\r\nx");
    EXPECT_EQ(all_lines(split_line_end, 3), (std::vector<std::string>{"abc", "\n", "x"}));
}

TEST_F(DosFileTest, TextReaderSplitsLongWords) {
    auto reader = text_reader("  abcdefgh\r\n\txy \r\n  ");
    EXPECT_EQ(all_words(reader, 5), (std::vector<std::string>{"abcde", "fgh", "xy"}));

    // Words and lines share one position: a line read after a word goes on
    // from just behind it.
    auto mixed = text_reader("#topic rest of line\r\nnext");
    std::string text;
    EXPECT_TRUE(mixed.read_word(text, 80));
    EXPECT_EQ(text, "#topic");
    EXPECT_TRUE(mixed.read_line(text, 80));
    EXPECT_EQ(text, " rest of line\n");
    EXPECT_TRUE(mixed.read_line(text, 80));
    EXPECT_EQ(text, "next");
}

TEST_F(DosFileTest, TextReaderOfAMissingFileReadsNothing) {
    DosTextReader reader(dos_open("missing.hlp", OpenMode::read));
    EXPECT_FALSE(reader.is_open());
    std::string text = "stale";
    EXPECT_FALSE(reader.read_line(text, 80));
    EXPECT_FALSE(reader.read_word(text, 80));
    EXPECT_TRUE(text.empty());
}

// --- buffers ---------------------------------------------------------------

// Reads the first byte until a read makes no system call: the handle then
// holds its file mapped, and is back at the start. False when it never does.
bool map_by_use(DosFile& file) {
    for (int i = 0; i < 8; ++i) {
        const long reads = file_call_counts().reads;
        char first = 0;
        if (file.seek(0, SeekFrom::start) != 0 || file.read(&first, 1) != 1) return false;
        if (file_call_counts().reads == reads) return file.seek(0, SeekFrom::start) == 0;
    }
    return false;
}

// Letters that never repeat within 26 bytes, so a byte from the wrong place
// or a zero shows.
std::string letters(std::size_t size) {
    std::string text(size, ' ');
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 26);
    return text;
}

std::string read_at(DosFile& file, long at, std::size_t count) {
    std::string got(count, '\0');
    if (file.seek(at, SeekFrom::start) != at) return "(seek failed)";
    const long n = file.read(got.data(), count);
    if (n < 0) return "(read failed)";
    got.resize(static_cast<std::size_t>(n));
    return got;
}

long write_at(DosFile& file, long at, const std::string& bytes) {
    if (file.seek(at, SeekFrom::start) != at) return -2;
    return file.write(bytes.data(), bytes.size());
}

const long page = sysconf(_SC_PAGESIZE);

// One handle, against a string that does what read(2) and write(2) do: reads
// straddling the end, past it, across pages; writes over bytes, past the end,
// past the mapped part of the file (64 KiB) and beyond a gap.
TEST_F(DosFileTest, AMappedFileReadsAndWritesAsTheSystemCallsDo) {
    struct Step {
        long at;
        std::string write;  // else a read of count bytes
        std::size_t count;
    };
    const long size = 65536 - 10;
    std::string model = letters(static_cast<std::size_t>(size));
    write_file("big.dat", model);
    DosFile file = dos_open("big.dat", OpenMode::read_write);
    ASSERT_TRUE(map_by_use(file));
    const Step steps[] = {
        {size - 5, "", 10},    {size, "", 10},     {size + 100, "", 10},
        {size, "ABC", 0},      {size - 1, "", 10}, {page - 3, "", 6},
        {page - 2, "XYZW", 0}, {page - 4, "", 8},  {size - 10, letters(30), 0},
        {size - 12, "", 30},   {70000, "Q", 0},    {size + 5, "", 10},
        {69995, "", 10},       {70001, "", 1},
    };
    for (const Step& s : steps) {
        const bool is_read = s.write.empty();
        SCOPED_TRACE("at " + std::to_string(s.at) + (is_read ? " a read of " : " a write of ") +
                     std::to_string(is_read ? s.count : s.write.size()));
        const auto at = static_cast<std::size_t>(s.at);
        std::size_t moved = s.write.size();
        if (is_read) {
            const std::string expected = model.substr(std::min(model.size(), at), s.count);
            EXPECT_EQ(read_at(file, s.at, s.count), expected);
            moved = expected.size();
        } else {
            EXPECT_EQ(write_at(file, s.at, s.write), static_cast<long>(s.write.size()));
            if (model.size() < at + s.write.size()) model.resize(at + s.write.size(), '\0');
            model.replace(at, s.write.size(), s.write);
        }
        EXPECT_EQ(file.seek(0, SeekFrom::current), s.at + static_cast<long>(moved));
    }
    EXPECT_EQ(file.length(), static_cast<long>(model.size()));
    EXPECT_EQ(file_bytes("big.dat"), model);
}

// Once the file is mapped, a seek, a read inside the file and a write over
// its bytes cost no system call; a read past the end asks the system.
TEST_F(DosFileTest, InsideAMappedFileNothingIsASystemCall) {
    write_file("lib.tmb", letters(620));
    DosFile file = dos_open("lib.tmb", OpenMode::read_write);
    ASSERT_TRUE(map_by_use(file));
    const FileCallCounts before = file_call_counts();
    for (long k = 9; k >= 0; --k) {
        EXPECT_EQ(read_at(file, 62 * k, 62), letters(620).substr(static_cast<std::size_t>(62 * k), 62));
        EXPECT_EQ(write_at(file, 62 * k, std::string(62, 'R')), 62);
        EXPECT_EQ(file.seek(-62, SeekFrom::current), 62 * k);
    }
    const FileCallCounts after = file_call_counts();
    EXPECT_EQ(after.reads, before.reads);
    EXPECT_EQ(after.writes, before.writes);
    EXPECT_EQ(after.maps, before.maps);
    EXPECT_EQ(after.status, before.status);
    EXPECT_EQ(read_at(file, 620, 10), "");
    EXPECT_EQ(file_call_counts().reads, after.reads + 1);
    EXPECT_EQ(file_bytes("lib.tmb"), std::string(620, 'R'));
}

// The file of letters(size) with CHANGED at 5000, around it.
std::string changed_at_5000(long size) {
    std::string text = letters(static_cast<std::size_t>(size));
    text.replace(5000, 7, "CHANGED");
    return text.substr(4998, 11);
}

// What one handle of a file does, another handle of it in this program reads
// at once, mapped or not.
TEST_F(DosFileTest, HandlesOfOneFileReadEachOthersWrites) {
    struct Case {
        const char* what;
        bool writer_mapped;
        void (*change)(DosFile& writer, long size);
        long at;
        std::size_t count;
        std::string (*expected)(long size);
    };
    const long size = 3 * page + 100;
    const Case cases[] = {
        {"bytes written over, mapped", true, [](DosFile& w, long) { write_at(w, 5000, "CHANGED"); }, 4998, 11,
         changed_at_5000},
        {"bytes written over by system call", false, [](DosFile& w, long) { write_at(w, 5000, "CHANGED"); }, 4998, 11,
         changed_at_5000},
        {"bytes appended", true, [](DosFile& w, long s) { write_at(w, s, "MORE"); }, size - 2, 10,
         [](long s) { return letters(static_cast<std::size_t>(s)).substr(static_cast<std::size_t>(s) - 2) + "MORE"; }},
        {"cut short within the last page", true, [](DosFile& w, long s) { w.truncate(s - 50); }, size - 60, 20,
         [](long s) { return letters(static_cast<std::size_t>(s)).substr(static_cast<std::size_t>(s) - 60, 10); }},
        {"emptied and written anew", false,
         [](DosFile& w, long) {
             w.truncate(0);
             write_at(w, 0, "fresh");
         },
         0, 100, [](long) { return std::string("fresh"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file("lib.tmb", letters(static_cast<std::size_t>(size)));
        DosFile reader = dos_open("lib.tmb", OpenMode::read);
        DosFile writer = dos_open("LIB.TMB", OpenMode::read_write);
        ASSERT_TRUE(map_by_use(reader));
        if (c.writer_mapped) {
            ASSERT_TRUE(map_by_use(writer));
        }
        c.change(writer, size);
        EXPECT_EQ(read_at(reader, c.at, c.count), c.expected(size));
    }
}

// Another program, which holds no lock, between two reads of ours.
bool in_another_program(bool (*change)(const char* name), const char* name) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) _exit(change(name) ? 0 : 1);
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool overwritten(const char* name) {
    const int fd = ::open(name, O_WRONLY);
    const bool done = fd >= 0 && pwrite(fd, "CHANGED", 7, 5000) == 7;
    return ::close(fd) == 0 && done;
}

bool appended(const char* name) {
    const int fd = ::open(name, O_WRONLY | O_APPEND);
    const bool done = fd >= 0 && ::write(fd, "MORE", 4) == 4;
    return ::close(fd) == 0 && done;
}

bool cut_to(const char* name, off_t length) { return ::truncate(name, length) == 0; }

bool written_anew(const char* name) {
    const int fd = ::open(name, O_WRONLY | O_TRUNC);
    const bool done = fd >= 0 && ::write(fd, "fresh", 5) == 5;
    return ::close(fd) == 0 && done;
}

// The bytes are the other program's at once; a length it changed is learned
// under the lock, as the name table is re-checked under it; and a block it
// cut away ends the read (or takes the write) as the system calls would,
// never with a SIGBUS.
TEST_F(DosFileTest, WhatAnotherProgramChangedIsReadAsItIsNow) {
    struct Case {
        const char* what;
        bool (*change)(const char*);
        bool lock;
        long at;
        std::size_t count;
        std::string (*expected)(long size);
    };
    const long size = 3 * page + 100;
    const Case cases[] = {
        {"bytes written over", overwritten, false, 4998, 11, changed_at_5000},
        {"bytes appended", appended, false, size - 2, 10,
         [](long s) { return letters(static_cast<std::size_t>(s)).substr(static_cast<std::size_t>(s) - 2) + "MORE"; }},
        {"cut to one page, a read in a page gone", [](const char* n) { return cut_to(n, 100); }, false, 2 * page, 10,
         [](long) { return std::string(); }},
        {"cut to one page, a read over the new end", [](const char* n) { return cut_to(n, 100); }, false, 2 * page - 5,
         10, [](long) { return std::string(); }},
        {"cut short within the last page, then locked", [](const char* n) { return cut_to(n, 3 * page + 50); }, true,
         3 * page + 40, 20,
         [](long) {
             return letters(3 * static_cast<std::size_t>(page) + 50).substr(3 * static_cast<std::size_t>(page) + 40);
         }},
        {"written anew, then locked", written_anew, true, 0, 100, [](long) { return std::string("fresh"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file("lib.tmb", letters(static_cast<std::size_t>(size)));
        DosFile file = dos_open("lib.tmb", OpenMode::read_write);
        ASSERT_TRUE(map_by_use(file));
        ASSERT_TRUE(in_another_program(c.change, "lib.tmb"));
        if (c.lock) {
            ASSERT_TRUE(file.lock_as("lib.tmb", LockKind::shared));
        }
        EXPECT_EQ(read_at(file, c.at, c.count), c.expected(size));
    }

    // A write into a page the other program cut away extends the file again.
    write_file("lib.tmb", letters(static_cast<std::size_t>(size)));
    DosFile file = dos_open("lib.tmb", OpenMode::read_write);
    ASSERT_TRUE(map_by_use(file));
    ASSERT_TRUE(in_another_program([](const char* n) { return cut_to(n, 100); }, "lib.tmb"));
    EXPECT_EQ(write_at(file, 2 * page, "XY"), 2);
    EXPECT_EQ(file_bytes("lib.tmb"), letters(100) + std::string(2 * static_cast<std::size_t>(page) - 100, '\0') + "XY");
}

// A write that the process's file-size limit stops is as short as write(2)
// makes it, mapped file or not; below the limit it is whole.
TEST_F(DosFileTest, AMappedFileKeepsTheFileSizeLimit) {
    struct Case {
        long at;
        long written;
    };
    constexpr long limit = 6000;
    const Case cases[] = {{5995, 5}, {limit, 0}, {100, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        write_file("lib.tmb", letters(8192));
        test::FileSizeLimit below(limit);
        ASSERT_TRUE(below.set());
        DosFile file = dos_open("lib.tmb", OpenMode::read_write);
        ASSERT_TRUE(map_by_use(file));
        EXPECT_EQ(write_at(file, c.at, "0123456789"), c.written);
        std::string expected = letters(8192);
        expected.replace(static_cast<std::size_t>(c.at), static_cast<std::size_t>(c.written),
                         std::string("0123456789").substr(0, static_cast<std::size_t>(c.written)));
        EXPECT_EQ(file_bytes("lib.tmb"), expected);
    }
}

enum class HostBusAction { default_action, handler, ignored };
enum class BusError { raised, fault };

[[noreturn]] void leave_on_bus_error(int) { _exit(7); }

// In a freshly started copy of the test program: SIGBUS set as the host
// sets it, then a view made, then a SIGBUS that is no copy of the file
// services'. The file has no name by then, so nothing is left behind.
[[noreturn]] void bus_error_beside_a_view(HostBusAction host, BusError how) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = host == HostBusAction::handler   ? leave_on_bus_error
                        : host == HostBusAction::ignored ? SIG_IGN
                                                         : SIG_DFL;
    sigaction(SIGBUS, &action, nullptr);
    std::string name = (fs::temp_directory_path() / "qdl_bus_XXXXXX").string();
    const int fd = mkstemp(name.data());
    if (fd < 0 || ::write(fd, letters(100).data(), 100) != 100) std::_Exit(2);
    DosFile file = dos_open(name, OpenMode::read);
    unlink(name.c_str());
    if (!map_by_use(file)) std::_Exit(3);
    if (how == BusError::raised) {
        raise(SIGBUS);
    } else {
        auto* own = static_cast<volatile char*>(mmap(nullptr, 2 * page, PROT_READ, MAP_SHARED, fd, 0));
        if (ftruncate(fd, 0) != 0) std::_Exit(4);
        std::fprintf(stderr, "read %d\n", own[page]);
    }
    std::fprintf(stderr, "went on\n");
    std::_Exit(0);
}

TEST(DosFileDeathTest, ABusErrorOutsideTheFileServicesIsTheHosts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(bus_error_beside_a_view(HostBusAction::default_action, BusError::fault),
                ::testing::KilledBySignal(SIGBUS), "");
    EXPECT_EXIT(bus_error_beside_a_view(HostBusAction::default_action, BusError::raised),
                ::testing::KilledBySignal(SIGBUS), "");
    EXPECT_EXIT(bus_error_beside_a_view(HostBusAction::handler, BusError::fault), ::testing::ExitedWithCode(7), "");
    EXPECT_EXIT(bus_error_beside_a_view(HostBusAction::handler, BusError::raised), ::testing::ExitedWithCode(7), "");
    EXPECT_EXIT(bus_error_beside_a_view(HostBusAction::ignored, BusError::raised), ::testing::ExitedWithCode(0),
                "went on");
}

// Runs in a freshly started copy of the test program (see below), so the
// file services meet SIGXFSZ in its default, fatal disposition.
[[noreturn]] void write_past_the_file_size_limit() {
    constexpr long limit = 4096;
    long first = 0;
    long second = 0;
    bool grown = true;
    long length = 0;
    {
        ScratchDirectory scratch;
        rlimit file_size{};
        getrlimit(RLIMIT_FSIZE, &file_size);
        file_size.rlim_cur = limit;
        if (setrlimit(RLIMIT_FSIZE, &file_size) != 0) std::_Exit(2);
        DosFile file = dos_create_new("full.dat");
        if (!file) std::_Exit(3);
        const std::vector<char> data(10000, 'x');
        first = file.write(data.data(), data.size());
        second = file.write(data.data(), 100);
        grown = file.truncate(2 * limit);
        length = file.length();
    }
    std::fprintf(stderr, "wrote %ld then %ld, grown %d, length %ld\n", first, second, grown ? 1 : 0, length);
    std::_Exit(0);
}

TEST(DosFileDeathTest, WritePastTheFileSizeLimitIsAShortWrite) {
    // "threadsafe" re-executes the program, so no earlier write in this
    // process has already set SIGXFSZ aside for the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct sigaction saved {};
    sigaction(SIGXFSZ, nullptr, &saved);
    std::signal(SIGXFSZ, SIG_DFL);
    EXPECT_EXIT(write_past_the_file_size_limit(), ::testing::ExitedWithCode(0),
                "wrote 4096 then 0, grown 0, length 4096");
    sigaction(SIGXFSZ, &saved, nullptr);
}

}  // namespace
