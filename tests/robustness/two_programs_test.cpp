// Two programs on one library at the same time, as real processes: runs of
// qdl55tool side by side, the editor appending while the tool imports, and an
// editor whose name table another program made stale before it saves. Every
// read-modify-write holds the file's lock and reads under it, so nothing one
// program wrote is lost by the other, and no record is overwritten by a timbre
// that does not belong to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "library/library.h"
#include "tests/library/library_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/harness.h"
#include "tests/tool/tool_fixture.h"

namespace {

namespace fs = std::filesystem;
using tool_test::block;
using tool_test::record;
using tool_test::typed;

std::string six_records() {
    std::string file;
    for (int i = 0; i < 6; ++i) {
        const std::string name = "SIX" + std::to_string(i);
        file += record(typed(name), block(name, static_cast<uint8_t>(i)));
    }
    return file;
}

// Import number i: two timbres named after it.
std::string import_name(int i, char which) {
    char name[16];
    std::snprintf(name, sizeof name, "T%02d%c", i, which);
    return name;
}
uint8_t import_seed(int i) { return static_cast<uint8_t>(10 + i); }

void write_import(const test::WorkFolder& folder, int i) {
    std::string syx;
    for (const char which : {'A', 'B'}) {
        const auto m = tool_test::data_set(1, block(import_name(i, which), import_seed(i)));
        syx.append(m.begin(), m.end());
    }
    folder.write("add" + std::to_string(i) + ".syx", syx);
}

std::vector<std::string> imported_records(int imports) {
    std::vector<std::string> records;
    for (int i = 0; i < imports; ++i)
        for (const char which : {'A', 'B'})
            records.push_back(record(typed(import_name(i, which)), block(import_name(i, which), import_seed(i))));
    return records;
}

std::unique_ptr<test::Child> start_import(const test::WorkFolder& folder, int i) {
    const std::string n = std::to_string(i);
    return std::make_unique<test::Child>(
        std::vector<std::string>{QDL55_TOOL_BINARY, "import", "add" + n + ".syx", "LIB.tmb"},
        std::map<std::string, std::string>{}, folder.path(), folder / ("import" + n));
}

std::vector<std::string> records_of(const std::string& file) {
    std::vector<std::string> records;
    for (std::size_t at = 0; at + 62 <= file.size(); at += 62) records.push_back(file.substr(at, 62));
    return records;
}

// Whether every one of want is in got exactly once; the names of those that are not.
std::string not_once(const std::vector<std::string>& want, const std::vector<std::string>& got) {
    std::string text;
    for (const auto& r : want) {
        const auto n = std::count(got.begin(), got.end(), r);
        if (n != 1) text += " " + r.substr(0, r.find(' ')) + " " + std::to_string(n) + " times";
    }
    return text;
}

TEST(TwoPrograms, ToolRunsSideBySideLoseNoRecord) {
    test::WorkFolder folder;
    folder.write("LIB.tmb", six_records());
    constexpr int imports = 20;
    for (int i = 0; i < imports; ++i) write_import(folder, i);
    std::vector<std::unique_ptr<test::Child>> tools;
    for (int i = 0; i < imports; ++i) tools.push_back(start_import(folder, i));
    for (auto& t : tools) EXPECT_TRUE(t->exited_with(0)) << t->how();

    const std::string lib = folder.read("LIB.tmb");
    EXPECT_EQ(lib.size(), 46u * 62);
    EXPECT_TRUE(lib.substr(0, 6 * 62) == six_records());
    const std::vector<std::string> records = records_of(lib);
    EXPECT_EQ(not_once(imported_records(imports), records), "");
}

// The editor appends with save As... while imports run one after another for
// as long as it runs.
TEST(TwoPrograms, EditorAppendsAndToolImportsLoseNothing) {
    test::WorkFolder folder;
    folder.write("LIB.tmb", six_records());
    constexpr int appends = 40;
    constexpr int most_imports = 50;  // 6 + 40 + 2 x 50 records stay within 160
    std::string keys = "alt-f o \"lib\" enter";
    std::vector<std::string> appended;
    for (int e = 1; e <= appends; ++e) {
        char name[16];
        std::snprintf(name, sizeof name, "E%02d", e);
        keys += std::string(" alt-f a \"") + name + "\" enter";
        appended.push_back(record(typed(name), std::array<uint8_t, 50>{}));  // the timbre of a fresh start
    }
    for (int i = 0; i < most_imports; ++i) write_import(folder, i);

    test::Child editor({QDL55_BINARY}, test::headless_settings(folder, keys + " alt-f q", "hercules"), folder.path(),
                       folder / "editor");
    // A few imports at a time, started for as long as the editor runs.
    constexpr std::size_t at_once = 4;
    std::vector<std::unique_ptr<test::Child>> running, done;
    int imports = 0;
    while (imports < most_imports && (imports == 0 || editor.running())) {
        if (running.size() == at_once) {
            done.push_back(std::move(running.front()));
            running.erase(running.begin());
            done.back()->wait();
        }
        running.push_back(start_import(folder, imports++));
    }
    for (auto& t : running) done.push_back(std::move(t));
    for (auto& t : done) EXPECT_TRUE(t->exited_with(0)) << t->how();
    EXPECT_TRUE(editor.exited_with(0)) << editor.how();

    const std::string lib = folder.read("LIB.tmb");
    EXPECT_EQ(lib.size(), (6u + appends + 2u * static_cast<unsigned>(imports)) * 62);
    EXPECT_TRUE(lib.substr(0, 6 * 62) == six_records());
    const std::vector<std::string> records = records_of(lib);
    EXPECT_EQ(not_once(appended, records), "");
    EXPECT_EQ(not_once(imported_records(imports), records), "");
}

// The editor loaded entry 3 (BASS) and then another program changed the
// library. Save timbre overwrites record 3 only while it is still BASS;
// otherwise the editor says so, reads the name table again and keeps the
// timbre unsaved, with no entry, so that the next Save appends it.
class StaleNameTable : public test::LibraryFixture {};

TEST_F(StaleNameTable, SaveOverwritesOnlyTheEntryTheTimbreCameFrom) {
    const std::string start = test::file_of({test::typed_record("PIANO", 10), test::typed_record("ORGAN", 40),
                                             test::typed_record("BASS", 70), test::typed_record("CELLO", 100)});
    struct Case {
        const char* what;
        std::vector<std::string> other_program;
        bool overwrites;
    };
    const Case cases[] = {
        {"a second editor sorted the library", {QDL55_BINARY}, false},
        {"qdl55tool imported two timbres", {QDL55_TOOL_BINARY, "import", "add0.syx", "LIB.tmb"}, true},
        {"another program cut the library short", {"/usr/bin/truncate", "-s", "124", "LIB.tmb"}, false},
    };
    start_screen(platform::VideoAdapter::vga);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file("LIB.tmb", start);
        write_file("sort.txt", "alt-f o \"lib\" enter alt-o l alt-f q");
        std::string syx;
        for (const char which : {'A', 'B'}) {
            const auto m = tool_test::data_set(1, block(import_name(0, which), 1));
            syx.append(m.begin(), m.end());
        }
        write_file("add0.syx", syx);
        std::strcpy(library::library_name, "LIB");
        std::strcpy(library::library_path, "LIB.tmb");
        {
            platform::DosFile f = platform::dos_open("LIB.tmb", platform::OpenMode::read);
            library::read_name_table(f);
        }
        std::memset(library::timbre_name, 0, sizeof library::timbre_name);
        std::strcpy(library::timbre_name, "BASS      ");
        library::current_slot = 2;
        timbre::TimbreData edited;
        edited.bytes.fill(0x5A);
        timbre::current_timbre = edited;
        shell::modified_mark = '*';

        const test::RunResult other = test::run_command(c.other_program,
                                                        {{"QDL55_SCREEN", "headless"},
                                                         {"QDL55_VIDEO", "hercules"},
                                                         {"QDL55_KEYS", (fs::current_path() / "sort.txt").string()}},
                                                        fs::current_path());
        ASSERT_EQ(other.exit_code, 0) << other.err;
        const std::string between = read("LIB.tmb");
        ASSERT_NE(between, start);

        messages.clear();
        script(c.overwrites ? "" : "space");
        library::save_timbre();
        EXPECT_TRUE(all_taken());
        if (c.overwrites) {
            EXPECT_TRUE(messages.empty());
            EXPECT_EQ(shell::modified_mark, ' ');
            const char bass[13] = "BASS      ";
            EXPECT_TRUE(read("LIB.tmb") == between.substr(0, 2 * 62) +
                                               test::bytes_of(library::make_record(bass, edited)) +
                                               between.substr(3 * 62));
            continue;
        }
        EXPECT_EQ(messages, std::vector<int>{20});
        EXPECT_EQ(shell::modified_mark, '*');
        EXPECT_TRUE(read("LIB.tmb") == between);
        EXPECT_STREQ(library::timbre_name, "");
        const std::vector<std::string> now = records_of(between);
        for (std::size_t i = 0; i < 6; ++i) {
            const std::string entry = library::library_names[i].data();
            EXPECT_EQ(entry, i < now.size() ? now[i].substr(0, now[i].find('\0')) : std::string(12, ' ')) << i;
        }
    }
}

}  // namespace
