// The disk's second folders: files read and programs started from there when
// the current folder has none of the name, everything written here; and the
// installation they come from.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/dos/dos_file.h"
#include "platform/dos/process.h"
#include "platform/machine/installation.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/harness.h"
#include "tests/support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;
using test::file_bytes;

void write_file(const fs::path& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string read_all(DosFile& file) {
    std::string content;
    char chunk[64];
    long n;
    while ((n = file.read(chunk, sizeof chunk)) > 0) content.append(chunk, static_cast<std::size_t>(n));
    return content;
}

// The current folder empty, beside a folder of files and one of programs set
// as the second folders, as an installed program has them.
class SecondFolder : public ::testing::Test {
protected:
    SecondFolder() {
        fs::create_directory(installed_.path() / "programs");
        set_second_folders({files().string(), programs().string(), "qdl55"});
    }
    ~SecondFolder() override { set_second_folders({}); }

    fs::path files() const { return installed_.path(); }
    fs::path programs() const { return installed_.path() / "programs"; }
    const fs::path& here() const { return current_.path(); }

private:
    test::ScratchFolder installed_{"qdl_installed"};
    test::ScratchDirectory current_;
};

TEST_F(SecondFolder, AReadTakesTheCurrentFoldersFileElseTheSecondFolders) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> here, there;  // name, content ("" a folder)
        std::string asked;
        std::optional<std::string> read;  // nothing: no file opens
        bool located = true;              // dos_locate names an entry
    };
    const std::vector<Case> cases = {
        {"only in the second folder", {}, {{"QDL55.HLP", "installed"}}, "QDL55.HLP", "installed"},
        {"there in another case", {}, {{"QDL55.HLP", "installed"}}, "qdl55.hlp", "installed"},
        {"a local copy wins", {{"QDL55.HLP", "mine"}}, {{"QDL55.HLP", "installed"}}, "QDL55.HLP", "mine"},
        {"also in another case", {{"Qdl55.Hlp", "mine"}}, {{"QDL55.HLP", "installed"}}, "QDL55.HLP", "mine"},
        {"a local folder of the name hides it too",
         {{"QDL55.HLP", ""}},
         {{"QDL55.HLP", "installed"}},
         "QDL55.HLP",
         std::nullopt},
        {"a name with a folder is not looked for there",
         {},
         {{"sub", ""}, {"sub/x.dat", "installed"}},
         "sub/x.dat",
         std::nullopt,
         false},
        {"in neither", {{"other.dat", "mine"}}, {{"tone0.dat", "installed"}}, "tone1.dat", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScratchFolder there("qdl_installed");
        set_second_folders({there.path().string(), {}, "qdl55"});
        test::ScratchDirectory current;
        for (const auto& [name, content] : c.here) {
            if (content.empty()) fs::create_directory(name);
            else write_file(name, content);
        }
        for (const auto& [name, content] : c.there) {
            if (content.empty()) fs::create_directory(there.path() / name);
            else write_file(there.path() / name, content);
        }
        DosFile file = dos_open(c.asked, OpenMode::read);
        ASSERT_EQ(file.is_open(), c.read.has_value());
        if (c.read) {
            EXPECT_EQ(read_all(file), *c.read);
        }
        // Locked as the library and tone commands open: the lock is on the
        // file the name gives.
        DosFile locked = dos_open_locked(c.asked, OpenMode::read, LockKind::shared);
        EXPECT_EQ(locked.is_open(), c.read.has_value());
        EXPECT_EQ(!dos_locate(c.asked).empty(), c.located);
    }
}

TEST_F(SecondFolder, NamesThatChangeSomethingStayInTheCurrentFolder) {
    write_file(files() / "tone0.dat", "installed");
    write_file(files() / "DEMO.tmb", "library");
    EXPECT_EQ(dos_resolve("tone0.dat"), "");
    EXPECT_FALSE(dos_exists("DEMO.tmb"));
    EXPECT_TRUE(dos_find("*.*").empty());
    EXPECT_FALSE(dos_rename("DEMO.tmb", "MINE.tmb"));
    EXPECT_FALSE(dos_replace("DEMO.tmb", "MINE.tmb"));
    EXPECT_FALSE(dos_remove("DEMO.tmb"));
    // A new file of the name is this folder's, and from then on the one read.
    DosFile created = dos_create_new("TONE0.DAT");
    ASSERT_TRUE(created.is_open());
    EXPECT_EQ(created.write("new", 3), 3);
    created.close();
    DosFile truncated = dos_create("demo.tmb");
    ASSERT_TRUE(truncated.is_open());
    truncated.close();
    DosFile read = dos_open("tone0.dat", OpenMode::read);
    EXPECT_EQ(read_all(read), "new");
    EXPECT_EQ(names_in(here()), (std::vector<std::string>{"TONE0.DAT", "demo.tmb"}));
    EXPECT_EQ(names_in(files()), (std::vector<std::string>{"DEMO.tmb", "programs", "tone0.dat"}));
    EXPECT_EQ(file_bytes(files() / "tone0.dat"), "installed");
    EXPECT_EQ(file_bytes(files() / "DEMO.tmb"), "library");
    EXPECT_EQ(fs::status(files() / "DEMO.tmb").permissions() & fs::perms::owner_write, fs::perms::owner_write);
}

// Edit tone file and Save timbre on an installed file: the write lands in a
// copy here, under the installed file's name.
TEST_F(SecondFolder, AWriteOpenCopiesTheFileHereFirst) {
    const std::string installed = "HEADER." + std::string(100, 'n');
    write_file(files() / "tone0.dat", installed);
    {
        DosFile file = dos_open_locked("TONE0.DAT", OpenMode::read_write, LockKind::exclusive);
        ASSERT_TRUE(file.is_open());
        EXPECT_EQ(read_all(file), installed);
        ASSERT_EQ(file.seek(7, SeekFrom::start), 7);
        EXPECT_EQ(file.write("MINE", 4), 4);
        EXPECT_TRUE(file.close());
    }
    std::string edited = installed;
    edited.replace(7, 4, "MINE");
    EXPECT_EQ(names_in(here()), std::vector<std::string>{"tone0.dat"});
    EXPECT_EQ(file_bytes(here() / "tone0.dat"), edited);
    EXPECT_EQ(file_bytes(files() / "tone0.dat"), installed);
    // The copy is the file now: a second write open takes it, not a new copy.
    DosFile again = dos_open("tone0.dat", OpenMode::read_write);
    ASSERT_TRUE(again.is_open());
    EXPECT_EQ(read_all(again), edited);
    EXPECT_EQ(names_in(here()), std::vector<std::string>{"tone0.dat"});
}

TEST_F(SecondFolder, ACopyThatCannotBeMadeWholeLeavesNothing) {
    fs::create_directory(files() / "tone1.dat");
    write_file(files() / "tone0.dat", std::string(4096, 'n'));
    EXPECT_FALSE(dos_open("tone1.dat", OpenMode::read_write)) << "a folder is no file to copy";
    {
        test::FileSizeLimit full(1000);
        ASSERT_TRUE(full.set());
        EXPECT_FALSE(dos_open("tone0.dat", OpenMode::read_write)) << "the disk took 1000 bytes of 4096";
    }
    EXPECT_FALSE(dos_open("tone2.dat", OpenMode::read_write)) << "in neither folder";
    EXPECT_TRUE(names_in(here()).empty());
    EXPECT_EQ(file_bytes(files() / "tone0.dat"), std::string(4096, 'n'));
}

TEST_F(SecondFolder, AProgramIsStartedFromTheProgramFolderWhenNotHere) {
    const auto program = [](const fs::path& path, int code) {
        // It runs in the current folder, whichever folder its file is in.
        std::ofstream(path) << "#!/bin/sh\ntouch ran\nexit " << code << "\n";
        fs::permissions(path, fs::perms(0755));
    };
    program(programs() / "QDL55LGO", 7);
    EXPECT_EQ(run_program("qdl55lgo"), 7);
    EXPECT_TRUE(fs::exists(here() / "ran"));
    EXPECT_FALSE(fs::exists(programs() / "ran"));
    program(here() / "qdl55lgo", 3);
    EXPECT_EQ(run_program("qdl55lgo"), 3) << "the current folder's wins";
    EXPECT_EQ(run_program("other"), -1);
    // The file folder is no program folder.
    program(files() / "tool", 5);
    EXPECT_EQ(run_program("tool"), -1);
}

TEST_F(SecondFolder, AFileOrProgramInNeitherPlaceIsToldInOneLine) {
    write_file(files() / "QDL55.HLP", "installed");
    write_file(here() / "tone0.dat", "mine");
    fs::create_directory(here() / "tone1.dat");
    const std::string cwd = fs::current_path().string();
    const auto line = [&](const std::string& name, const fs::path& folder) {
        return "qdl55: " + name + " is neither in the current folder (" + cwd + ") nor in " + folder.string() + "\n";
    };
    struct Case {
        const char* what;
        std::string name;
        bool program;
        std::string told;
    };
    const std::vector<Case> cases = {
        {"a missing file", "tone5.dat", false, line("tone5.dat", files())},
        {"a name that is no line", "tone\n.dat", false, line("tone\\x0A.dat", files())},
        {"a missing program", "qdl55lgo", true, line("qdl55lgo", programs())},
        {"installed", "qdl55.hlp", false, ""},
        {"here", "TONE0.DAT", false, ""},
        {"here, but no file it can open", "tone1.dat", false, ""},
        {"a name with a folder", "sub/tone5.dat", false, ""},
        {"no name", "", false, ""},
        {"a file of the file folder is no program", "QDL55.HLP", true, line("QDL55.HLP", programs())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        if (c.program) report_missing_program(c.name);
        else report_missing_file(c.name);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.told);
    }
    // With one place only, the program's own message says it all.
    set_second_folders({});
    testing::internal::CaptureStderr();
    report_missing_file("tone5.dat");
    report_missing_program("qdl55lgo");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Installation, IsTheBinFolderOfAPrefixWithTheInstalledFiles) {
    struct Case {
        const char* what;
        std::vector<std::string> folders;
        std::string program;
        bool installed;
        bool data_is_a_file = false;  // share/qdl55
    };
    const std::vector<Case> cases = {
        {"installed", {"bin", "share/qdl55", "lib/qdl55"}, "bin/qdl55", true},
        {"the files without the logo folder", {"bin", "share/qdl55"}, "bin/qdl55", true},
        {"a bin without the files", {"bin", "lib/qdl55"}, "bin/qdl55", false},
        {"the build tree: its modules but no files", {"editor", "lib/qdl55"}, "editor/qdl55", false},
        {"the files beside another folder", {"editor", "share/qdl55"}, "editor/qdl55", false},
        {"the logo program in lib/qdl55", {"bin", "share/qdl55", "lib/qdl55"}, "lib/qdl55/qdl55lgo", false},
        {"share/qdl55 a file", {"bin", "share"}, "bin/qdl55", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScratchFolder prefix;
        for (const std::string& folder : c.folders) fs::create_directories(prefix.path() / folder);
        if (c.data_is_a_file) write_file(prefix.path() / "share/qdl55", "");
        const auto found = installation_of(prefix.path() / c.program);
        ASSERT_EQ(found.has_value(), c.installed);
        if (!found) continue;
        EXPECT_EQ(found->data_folder, (prefix.path() / "share/qdl55").string());
        EXPECT_EQ(found->program_folder, (prefix.path() / "lib/qdl55").string());
    }
    EXPECT_FALSE(find_installation()) << "the tests run in the build tree";
}

}  // namespace
