// SIGTERM, SIGINT and SIGHUP in the middle of a write that must be whole. The
// signal is sent right after one write of the program to the file
// (write_fault.cpp), exactly where it did harm: between the two writes of a
// swap, after a tone file's header, after the tool's temporary file got its
// bytes. It takes effect only once the write is whole; the editor then ends as
// Quit ends it, the tool with its temporary file gone, both by the signal.
// Output made a piece at a time (a JSON export) is given up at the next piece
// instead: no file is made, none is left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/harness.h"
#include "tests/support/write_fault.h"
#include "tests/tool/tool_fixture.h"

namespace {

using tool_test::block;
using tool_test::record;
using tool_test::typed;

std::vector<std::string> records_of(const std::string& file) {
    std::vector<std::string> records;
    for (std::size_t at = 0; at + 62 <= file.size(); at += 62) records.push_back(file.substr(at, 62));
    return records;
}

// The names of the records one file holds more often or less often than the
// other; empty when both hold the same records.
std::string differing_records(std::vector<std::string> want, std::vector<std::string> got) {
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    std::vector<std::string> missing, extra;
    std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(missing));
    std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(extra));
    std::string text;
    for (const auto& r : missing) text += " missing " + r.substr(0, r.find(' '));
    for (const auto& r : extra) text += " extra " + r.substr(0, r.find(' '));
    return text;
}

std::string joined(const std::vector<std::string>& records) {
    std::string file;
    for (const auto& r : records) file += r;
    return file;
}

// 160 records with names in reverse order: a sort with many swaps.
std::string reversed_library() {
    std::vector<std::string> records;
    for (int i = 159; i >= 0; --i) {
        char name[16];
        std::snprintf(name, sizeof name, "R%03d", i);
        records.push_back(record(typed(name), block(name, static_cast<uint8_t>(i))));
    }
    return joined(records);
}

std::string six_records() {
    std::vector<std::string> records;
    for (int i = 0; i < 6; ++i) {
        const std::string name = "SIX" + std::to_string(i);
        records.push_back(record(typed(name), block(name, static_cast<uint8_t>(i))));
    }
    return joined(records);
}

std::string import_file() {
    std::string syx;
    for (const char* name : {"NEWA", "NEWB"}) {
        const auto m = tool_test::data_set(1, block(name, 7));
        syx.append(m.begin(), m.end());
    }
    return syx;
}

using test::closing_line;

struct Site {
    const char* what;
    bool tool;         // qdl55tool, else the editor
    std::string run;   // the editor's keys, or the tool's arguments
    const char* file;  // the file after whose first write the signal comes
    std::function<void(const test::WorkFolder&)> prepare;
    std::function<void(const test::WorkFolder&)> check;
};

std::vector<Site> sites() {
    return {
        {"a swap of Library sort", false, "alt-f o \"lib\" enter alt-o l alt-f q", "LIB.tmb",
         [](const test::WorkFolder& f) { f.write("LIB.tmb", reversed_library()); },
         [](const test::WorkFolder& f) {
             const std::string before = reversed_library();
             const std::string after = f.read("LIB.tmb");
             EXPECT_TRUE(f.read("LIB.bak") == before);
             EXPECT_EQ(differing_records(records_of(before), records_of(after)), "");
             std::vector<std::string> sorted = records_of(before);
             std::sort(sorted.begin(), sorted.end());
             EXPECT_FALSE(after == joined(sorted)) << "the sort was to end at the signal";
         }},
        {"Save timbre over its record", false, "alt-f o \"lib\" enter alt-f l down enter alt-f s alt-f q", "LIB.tmb",
         [](const test::WorkFolder& f) {
             f.write("LIB.tmb", six_records());
             f.write("tone1.dat", std::string(3079, ' '));  // the loaded timbre's card
         },
         [](const test::WorkFolder& f) { EXPECT_EQ(f.read("LIB.tmb"), six_records()); }},
        {"save As...", false, "alt-f o \"lib\" enter alt-f a \"new\" enter alt-f q", "LIB.tmb",
         [](const test::WorkFolder& f) { f.write("LIB.tmb", six_records()); },
         [](const test::WorkFolder& f) {
             EXPECT_EQ(f.read("LIB.tmb"), six_records() + typed("NEW") + std::string(50, '\0'));
         }},
        {"a new tone file", false, "alt-t a \"5\" enter \"0\" enter alt-f q", "tone5.dat",
         [](const test::WorkFolder&) {},
         [](const test::WorkFolder& f) {
             const std::string tones = f.read("tone5.dat");  // header and empty tables: zero bytes
             EXPECT_EQ(tones.size(), 3079u);
             EXPECT_EQ(tones.find_first_not_of('\0'), std::string::npos);
         }},
        {"qdl55tool import", true, "import add.syx LIB.tmb", "LIB.tmb",
         [](const test::WorkFolder& f) {
             f.write("LIB.tmb", six_records());
             f.write("add.syx", import_file());
         },
         [](const test::WorkFolder& f) {
             EXPECT_EQ(f.read("LIB.tmb"), six_records() + record(typed("NEWA"), block("NEWA", 7)) +
                                              record(typed("NEWB"), block("NEWB", 7)));
             for (const auto& e : std::filesystem::directory_iterator(f.path()))
                 EXPECT_EQ(e.path().filename().string().rfind(".LIB.tmb.", 0), std::string::npos)
                     << "temporary file left: " << e.path();
         }},
        {"qdl55tool export --format json, at its first piece of many", true, "export BIG.tmb --format json -o OUT.json",
         "OUT.json",
         [](const test::WorkFolder& f) {
             std::string big;
             for (int i = 0; i < 2000; ++i) big += record("R" + std::to_string(i), block("R", 7));
             f.write("BIG.tmb", big);
         },
         [](const test::WorkFolder& f) {
             for (const auto& e : std::filesystem::directory_iterator(f.path()))
                 EXPECT_EQ(e.path().filename().string().find("OUT.json"), std::string::npos)
                     << "file left: " << e.path();
         }},
    };
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find(' ', at);
        out.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

TEST(Signals, WaitUntilTheWriteIsWholeThenEndTheProgram) {
    for (const Site& site : sites()) {
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
            SCOPED_TRACE(std::string(site.what) + ", signal " + std::to_string(signal));
            test::WorkFolder folder;
            site.prepare(folder);
            auto env = test::write_fault(site.file, 1, test::WriteFault::signal, signal);
            std::vector<std::string> argv;
            if (site.tool) {
                argv = words(site.run);
                argv.insert(argv.begin(), QDL55_TOOL_BINARY);
            } else {
                env = test::headless_settings(folder, site.run, "hercules", std::move(env));
                argv = {QDL55_BINARY};
            }
            test::Child program(argv, env, folder.path(), folder / "run");
            EXPECT_TRUE(program.ended_by(signal)) << program.how();
            if (!site.tool) {
                EXPECT_EQ(program.out(), closing_line);
            }
            site.check(folder);
        }
    }
}

}  // namespace
