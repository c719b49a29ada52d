// The library commands through the menus of the real program, headless, in
// both screen modes: the files' bytes afterwards tell what each command did.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace {

const char* const modes[] = {"vga", "hercules"};

std::string name_field(const std::string& file, std::size_t k) { return file.substr(62 * k, 12); }

std::string demo_library() { return test::file_bytes(QDL55_DEMO_LIBRARY); }

test::RunOptions in_mode(const char* video) {
    test::RunOptions options;
    options.video = video;
    return options;
}

void prepare(const test::WorkFolder& folder) {
    folder.add_logo();
    folder.write("tone0.dat", std::string(7 + 2 * 128 * 12, ' '));
}

TEST(LibraryRun, NewSaveSaveAsSortAndLoad) {
    for (const char* mode : modes) {
        test::WorkFolder folder;
        prepare(folder);
        const std::string script =
            "alt-f n \"lib\" enter "    // New library LIB
            "alt-f s \"piano\" enter "  // nothing loaded: asks, appends record 0
            "alt-f a \"organ\" enter "  // save As...: record 1
            "alt-f a \"bass\" enter "   // record 2
            "alt-o l "                  // Library sort, with LIB.bak
            "alt-f l down enter "       // Load entry 2: ORGAN, now record 1
            "alt-f s "                  // overwrites record 1 in place
            "alt-f q";
        const test::RunResult r = test::run_headless(folder, script, in_mode(mode));
        EXPECT_EQ(r.exit_code, 0) << mode << r.err;
        const std::string lib = folder.read("LIB.tmb");
        const std::string bak = folder.read("LIB.bak");
        ASSERT_EQ(lib.size(), 3u * 62) << mode;
        ASSERT_EQ(bak.size(), 3u * 62) << mode;
        EXPECT_EQ(name_field(bak, 0), std::string("PIANO     \0\0", 12)) << mode;
        EXPECT_EQ(name_field(bak, 1), std::string("ORGAN     \0\0", 12)) << mode;
        EXPECT_EQ(name_field(bak, 2), std::string("BASS      \0\0", 12)) << mode;
        EXPECT_EQ(lib, bak.substr(124, 62) + bak.substr(62, 62) + bak.substr(0, 62)) << mode;
    }
}

TEST(LibraryRun, TheDemoLibraryLoadsAndTakesACopy) {
    const std::string demo = demo_library();
    ASSERT_GE(demo.size(), 2u * 62);
    for (const char* mode : modes) {
        test::WorkFolder folder;
        prepare(folder);
        folder.write("DEMO.tmb", demo);
        const test::RunResult r = test::run_headless(
            folder, "alt-f o \"demo\" enter alt-f l down enter alt-f a \"copy\" enter alt-f q", in_mode(mode));
        EXPECT_EQ(r.exit_code, 0) << mode << r.err;
        const std::string after = folder.read("DEMO.tmb");
        EXPECT_EQ(after, demo + std::string("COPY      \0\0", 12) + demo.substr(62 + 12, 50)) << mode;
    }
}

// Entry 3 of DEMO loaded, then another library made the open one: its entry 3
// is a stranger's timbre, so Save timbre asks for a name and appends.
TEST(LibraryRun, SaveAfterOpeningOrCreatingAnotherLibraryAppends) {
    const std::string demo = demo_library();
    ASSERT_GE(demo.size(), 3u * 62);
    std::string other;
    for (const char* name : {"FLUTE     ", "HARP      ", "CELLO     ", "TUBA      "})
        other += std::string(name) + std::string(2, '\0') + std::string(50, name[0]);
    const std::string saved = std::string("NEW       \0\0", 12) + demo.substr(2 * 62 + 12, 50);
    struct Case {
        const char* what;
        const char* command;  // makes OTHER the open library
        std::string before;   // OTHER.tmb before the run; none when empty
    };
    const Case cases[] = {
        {"open library", "alt-f o \"other\" enter", other},
        {"new library", "alt-f n \"other\" enter", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::WorkFolder folder;
        prepare(folder);
        folder.write("DEMO.tmb", demo);
        if (!c.before.empty()) folder.write("OTHER.tmb", c.before);
        const test::RunResult r = test::run_headless(folder,
                                                     "alt-f o \"demo\" enter alt-f l down down enter " +
                                                         std::string(c.command) + " alt-f s \"new\" enter alt-f q",
                                                     in_mode("hercules"));
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(folder.read("OTHER.tmb"), c.before + saved);
        EXPECT_EQ(folder.read("DEMO.tmb"), demo);
    }
}

TEST(LibraryRun, ABackupThatCannotBeWrittenEndsTheProgramBeforeTheSort) {
    test::WorkFolder folder;
    prepare(folder);
    const std::string lib = std::string("ORGAN     \0\0", 12) + std::string(50, '\1') +
                            std::string("BASS      \0\0", 12) + std::string(50, '\2');
    folder.write("LIB.tmb", lib);
    std::filesystem::create_directory(folder / "LIB.bak");  // no file can be made of that name
    const test::RunResult r = test::run_headless(folder, "alt-f o \"lib\" enter alt-o l alt-f q");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "Problems on writing .bak file\n");
    EXPECT_EQ(folder.read("LIB.tmb"), lib);
}

}  // namespace
