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

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "tests/support/deadline.h"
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

TEST_F(DosFileTest, ReadOnlyAttributeTogglesWritePermission) {
    write_file("bank.tmb", "x");
    fs::permissions("bank.tmb", fs::perms(0664));
    const auto mode = [] { return static_cast<unsigned>(fs::status("bank.tmb").permissions()); };

    EXPECT_TRUE(dos_set_attributes("BANK.TMB", attribute_read_only | attribute_archive));
    EXPECT_EQ(mode(), 0444u);
    EXPECT_TRUE(dos_set_attributes("bank.tmb", attribute_archive));
    EXPECT_EQ(mode() & 0200u, 0200u);
    EXPECT_EQ(mode() & 0444u, 0444u);
    EXPECT_FALSE(dos_set_attributes("missing.tmb", 0));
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
    EXPECT_TRUE(reader.at_end());
}

TEST_F(DosFileTest, TextReaderStopsAtCtrlZ) {
    auto lines = text_reader(
        "abc\r\nde\x1A"
        "fgh\r\n");
    EXPECT_EQ(all_lines(lines, 80), (std::vector<std::string>{"abc\n", "de"}));
    EXPECT_TRUE(lines.at_end());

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
    EXPECT_TRUE(reader.at_end());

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
    EXPECT_TRUE(reader.at_end());
    std::string text = "stale";
    EXPECT_FALSE(reader.read_line(text, 80));
    EXPECT_FALSE(reader.read_word(text, 80));
    EXPECT_TRUE(text.empty());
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
