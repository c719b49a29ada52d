// The history the store keeps, through the real programs: every write of the
// tool and the editor recorded, undo, redo and restore giving earlier files
// back byte for byte, and a store that cannot be used costing no write.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/tool/tool_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace tool_test;

// The name is one letter, "A" moved on by (seed + k) % 26, and then k: library_of(3, 1) holds B0,
// C1 and D2. The letters repeat after 26 records, but k keeps the names apart in the library of
// 160.
std::string library_of(int count, uint8_t seed) {
    std::string lib;
    for (int k = 0; k < count; ++k) {
        const std::string name(1, static_cast<char>('A' + (seed + k) % 26));
        lib += record(typed(name + std::to_string(k)), block(name, static_cast<uint8_t>(seed + k)));
    }
    return lib;
}

std::string tsv() {
    std::string text;
    for (int n = 1; n <= 128; ++n) text += std::to_string(n) + "\tN" + std::to_string(n) + "\tTY\n";
    return text;
}

// Each test keeps the store in its own folder, so it starts with no history; run_tool() alone runs
// with the store off, as the last test shows.
std::map<std::string, std::string> with_store(const test::WorkFolder& folder) {
    return {{"QDL55_STORE", (folder / "store.sqlite").string()}};
}

test::RunResult tool(const test::WorkFolder& folder, std::vector<std::string> args) {
    return run_tool(folder, std::move(args), with_store(folder));
}

// The values of one key in history --json, in order: "action" gives
// ["found", "change", ...].
std::vector<std::string> json_values(const std::string& json, const std::string& key) {
    std::vector<std::string> values;
    // A plain text search, not a JSON parser: it relies on one space after the colon and on values
    // without escaped quotes. A quoted value runs to the next quote, any other to the next comma
    // or brace, so "records": 3, gives 3.
    const std::string marker = "\"" + key + "\": ";
    for (std::size_t at = json.find(marker); at != std::string::npos; at = json.find(marker, at + 1)) {
        std::size_t from = at + marker.size(), to;
        if (json[from] == '"') to = json.find('"', ++from);
        else to = json.find_first_of(",}", from);
        values.push_back(json.substr(from, to - from));
    }
    return values;
}

// Reading the history adds no version: the first test calls this before the undo and after the
// redo and gets two entries, then four.
std::vector<std::string> actions(const test::WorkFolder& folder, const std::string& file) {
    const test::RunResult r = tool(folder, {"history", file, "--json"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return json_values(r.out, "action");
}

using Strings = std::vector<std::string>;

TEST(History, EveryWritingCommandOfTheToolIsUndone) {
    struct Case {
        const char* what;
        std::string file;  // the file the command writes
        Strings args;
    };
    const Case cases[] = {
        {"rename", "LIB.tmb", {"rename", "LIB.tmb", "2", "NEW"}},
        {"delete", "LIB.tmb", {"delete", "LIB.tmb", "1", "3"}},
        {"move", "LIB.tmb", {"move", "LIB.tmb", "1", "3"}},
        {"copy", "LIB.tmb", {"copy", "SRC.tmb", "LIB.tmb"}},
        {"copy into itself", "LIB.tmb", {"copy", "LIB.tmb", "2", "LIB.tmb"}},
        {"import", "LIB.tmb", {"import", "ADD.syx", "LIB.tmb"}},
        {"backup", "LIB.tmb", {"backup", "LIB.tmb"}},
        {"vary -o --force", "OUT.tmb", {"vary", "LIB.tmb", "1", "--count", "3", "-o", "OUT.tmb", "--force"}},
        {"blend -o --force", "OUT.tmb", {"blend", "LIB.tmb", "1", "2", "--steps", "2", "-o", "OUT.tmb", "--force"}},
        {"tones import", "tone1.dat", {"tones", "import", "t.tsv", "tone1.dat"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::WorkFolder folder;
        folder.write("LIB.tmb", library_of(3, 1));
        folder.write("SRC.tmb", library_of(2, 7));
        // OUT.tmb exists beforehand, so vary and blend overwrite it with --force and there is an
        // earlier state to undo to; a file they had just made would have none, as
        // ANewFileHasNoEarlierState checks.
        folder.write("OUT.tmb", library_of(1, 20));
        folder.write("ADD.syx", as_string(data_set(1, block("ADDED", 4))));
        folder.write("tone1.dat", tone_file());
        folder.write("t.tsv", tsv());
        const std::string before = folder.read(c.file);

        const test::RunResult r = tool(folder, c.args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        // A command that changed nothing would let the undo below pass without doing anything.
        ASSERT_NE(folder.read(c.file), before);
        const std::string after = folder.read(c.file);
        // The first write to a file without history records two versions: "found", the content it
        // had before, which the undo needs, and "change", the content written.
        EXPECT_EQ(actions(folder, c.file), (Strings{"found", "change"}));

        // Undo and redo put earlier bytes back but add to the history instead of shortening it, so
        // the list ends with four entries.
        const test::RunResult undo = tool(folder, {"undo", c.file});
        EXPECT_EQ(undo.exit_code, 0) << undo.err;
        EXPECT_TRUE(folder.read(c.file) == before);
        const test::RunResult redo = tool(folder, {"redo", c.file});
        EXPECT_EQ(redo.exit_code, 0) << redo.err;
        EXPECT_TRUE(folder.read(c.file) == after);
        EXPECT_EQ(actions(folder, c.file), (Strings{"found", "change", "undo", "redo"}));
    }
}

TEST(History, UndoStepsBackRedoForwardAndANewChangeEndsRedo) {
    test::WorkFolder folder;
    const std::string v1 = library_of(4, 1);
    folder.write("LIB.tmb", v1);
    ASSERT_EQ(tool(folder, {"delete", "LIB.tmb", "1"}).exit_code, 0);
    const std::string v2 = folder.read("LIB.tmb");
    ASSERT_EQ(tool(folder, {"move", "LIB.tmb", "1", "3"}).exit_code, 0);
    const std::string v3 = folder.read("LIB.tmb");

    struct Step {
        Strings args;
        int exit_code;
        const std::string* file;  // what LIB.tmb holds after it
    };
    // Starting at v3, two undos reach v1 and a third is refused; two redos return to v3 and a
    // third is refused; the last undo leaves v2, with v3 still to be redone when the rename below
    // comes. Refused steps exit with 1 and leave the file as it was.
    const Step steps[] = {
        {{"undo", "LIB.tmb"}, 0, &v2}, {{"undo", "LIB.tmb"}, 0, &v1}, {{"undo", "LIB.tmb"}, 1, &v1},
        {{"redo", "LIB.tmb"}, 0, &v2}, {{"redo", "LIB.tmb"}, 0, &v3}, {{"redo", "LIB.tmb"}, 1, &v3},
        {{"undo", "LIB.tmb"}, 0, &v2},
    };
    for (const Step& s : steps) {
        const test::RunResult r = tool(folder, s.args);
        EXPECT_EQ(r.exit_code, s.exit_code) << s.args[0] << ": " << r.err;
        EXPECT_TRUE(folder.read("LIB.tmb") == *s.file) << s.args[0];
    }
    ASSERT_EQ(tool(folder, {"rename", "LIB.tmb", "1", "X"}).exit_code, 0);
    const test::RunResult redo = tool(folder, {"redo", "LIB.tmb"});
    EXPECT_EQ(redo.exit_code, 1);
    EXPECT_EQ(redo.err.rfind("qdl55tool: LIB.tmb: nothing to redo (", 0), 0u) << redo.err;

    const test::RunResult h = tool(folder, {"history", "LIB.tmb", "--json"});
    // The undo and redo that found nothing to do left nothing.
    EXPECT_EQ(json_values(h.out, "action"),
              (Strings{"found", "change", "change", "undo", "undo", "redo", "redo", "undo", "change"}));
    // The counts follow v1 (4 records), the delete and the move (3 and 3), then the undos to v2
    // and v1 (3 and 4), the redos to v2 and v3, the undo to v2 and the rename (3 each).
    EXPECT_EQ(json_values(h.out, "records"), (Strings{"4", "3", "3", "3", "4", "3", "3", "3", "3"}));
    EXPECT_EQ(json_values(h.out, "removed")[1], "1");
    // Moving record 1 to place 3 shifts the two others as well, yet one record counts as moved.
    EXPECT_EQ(json_values(h.out, "moved")[2], "1");
    EXPECT_EQ(json_values(h.out, "changed").back(), "1");
    // Only undo and redo have a back_to, the number of the version whose content returned: five
    // values for nine versions.
    EXPECT_EQ(json_values(h.out, "back_to"), (Strings{"2", "1", "2", "3", "2"}));
    EXPECT_EQ(json_values(h.out, "command")[1], "delete LIB.tmb 1");
    EXPECT_EQ(json_values(h.out, "program")[1], "qdl55tool");
    // One line a version, then nothing: the file is the last version.
    const test::RunResult plain = tool(folder, {"history", "LIB.tmb"});
    EXPECT_EQ(std::count(plain.out.begin(), plain.out.end(), '\n'), 9) << plain.out;
    EXPECT_NE(plain.out.find("  qdl55tool delete LIB.tmb 1: 3 records, 1 removed\n"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("  qdl55tool undo LIB.tmb (back to version 1): 4 records, 1 added\n"), std::string::npos)
        << plain.out;
}

TEST(History, AChangeByAnotherProgramIsAVersionOfItsOwn) {
    test::WorkFolder folder;
    folder.write("LIB.tmb", library_of(3, 1));
    ASSERT_EQ(tool(folder, {"delete", "LIB.tmb", "1"}).exit_code, 0);
    const std::string deleted = folder.read("LIB.tmb");
    const std::string copied = library_of(5, 9);
    folder.write("LIB.tmb", copied);  // as cp would
    // The tool finds other content than version 2 held and records it as version 3 before its own
    // delete becomes version 4. Without that, the copied library could not come back.
    ASSERT_EQ(tool(folder, {"delete", "LIB.tmb", "2"}).exit_code, 0);

    const test::RunResult h = tool(folder, {"history", "LIB.tmb", "--json"});
    EXPECT_EQ(json_values(h.out, "action"), (Strings{"found", "change", "found", "change"}));
    EXPECT_EQ(json_values(h.out, "command")[2], "changed by another program");
    // This undo goes from version 4 to the content of 3, the next to that of 2; recorded as
    // versions 5 and 6, they make 6 the latest in the message checked below.
    ASSERT_EQ(tool(folder, {"undo", "LIB.tmb"}).exit_code, 0);
    EXPECT_TRUE(folder.read("LIB.tmb") == copied);
    ASSERT_EQ(tool(folder, {"undo", "LIB.tmb"}).exit_code, 0);
    EXPECT_TRUE(folder.read("LIB.tmb") == deleted);

    // Changed again outside, then undone: the outside change is what goes.
    folder.write("LIB.tmb", library_of(1, 3));
    const test::RunResult plain = tool(folder, {"history", "LIB.tmb"});
    EXPECT_NE(plain.out.find("LIB.tmb now differs from version 6"), std::string::npos) << plain.out;
    ASSERT_EQ(tool(folder, {"undo", "LIB.tmb"}).exit_code, 0);
    EXPECT_TRUE(folder.read("LIB.tmb") == deleted);
}

TEST(History, ALinkAndAnotherFolderNameTheSameHistory) {
    test::WorkFolder folder;
    const std::string original = library_of(3, 1);
    folder.write("LIB.tmb", original);
    fs::create_directory(folder / "sub");
    fs::create_symlink("LIB.tmb", folder / "link.tmb");
    ASSERT_EQ(tool(folder, {"delete", "link.tmb", "1"}).exit_code, 0);
    EXPECT_TRUE(fs::is_symlink(folder / "link.tmb"));

    // Run in sub, so the paths lead up through "..". The delete came by way of link.tmb; finding
    // both versions under LIB.tmb shows that the history goes by the file a path leads to, not by
    // how the path is written.
    const test::RunResult from_sub =
        test::run_command({QDL55_TOOL_BINARY, "history", "../LIB.tmb", "--json"}, with_store(folder), folder / "sub");
    EXPECT_EQ(json_values(from_sub.out, "action"), (Strings{"found", "change"})) << from_sub.err;
    const test::RunResult undo =
        test::run_command({QDL55_TOOL_BINARY, "undo", "../link.tmb"}, with_store(folder), folder / "sub");
    EXPECT_EQ(undo.exit_code, 0) << undo.err;
    EXPECT_TRUE(folder.read("LIB.tmb") == original);
}

TEST(History, RestoreAndDiffTakeAnyVersion) {
    test::WorkFolder folder;
    const std::string original = library_of(3, 1);
    folder.write("LIB.tmb", original);
    ASSERT_EQ(tool(folder, {"delete", "LIB.tmb", "1"}).exit_code, 0);
    ASSERT_EQ(tool(folder, {"rename", "LIB.tmb", "1", "X"}).exit_code, 0);
    const std::string latest = folder.read("LIB.tmb");

    const test::RunResult out = tool(folder, {"restore", "LIB.tmb", "1", "-o", "OLD.tmb"});
    EXPECT_EQ(out.exit_code, 0) << out.err;
    EXPECT_TRUE(folder.read("OLD.tmb") == original);
    EXPECT_TRUE(folder.read("LIB.tmb") == latest);

    // As diff compares the two files.
    folder.write("V2.tmb", original.substr(62));
    // V2.tmb is the original without its first 62 bytes, one record, which is what version 2 held
    // after the delete. With one number, --diff compares that version with the file as it is now.
    const test::RunResult by_diff = tool(folder, {"diff", "V2.tmb", "LIB.tmb"});
    const test::RunResult by_history = tool(folder, {"history", "LIB.tmb", "--diff", "2"});
    EXPECT_EQ(by_history.exit_code, 1);
    std::string expected = by_diff.out;
    // The file name in diff's output becomes the label that history prints. The new text does not
    // contain "V2.tmb", so the loop ends when the last one is replaced.
    for (std::size_t at; (at = expected.find("V2.tmb")) != std::string::npos;)
        expected.replace(at, 6, "LIB.tmb version 2");
    // Two empty outputs would be equal as well.
    ASSERT_NE(expected, "");
    EXPECT_EQ(by_history.out, expected);
    const test::RunResult same = tool(folder, {"history", "LIB.tmb", "--diff", "3", "3"});
    EXPECT_EQ(same.exit_code, 0);
    EXPECT_EQ(same.out, "");

    // A null err leaves the text unchecked. Code 1 is for a version or history that does not
    // exist, 2 for a request refused as such: restoring with -o onto the file itself, or version 0
    // where numbers start at 1.
    const struct {
        Strings args;
        int exit_code;
        const char* err;
    } refused[] = {
        {{"restore", "LIB.tmb", "9"}, 1, "qdl55tool: LIB.tmb: no version 9 (its history has 3 versions)\n"},
        {{"restore", "LIB.tmb", "1", "-o", "LIB.tmb"}, 2, nullptr},
        {{"history", "OTHER.tmb"}, 1, nullptr},
        {{"history", "LIB.tmb", "--diff", "0"}, 2, nullptr},
    };
    for (const auto& c : refused) {
        const test::RunResult r = tool(folder, c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        if (c.err) {
            EXPECT_EQ(r.err, c.err);
        }
        EXPECT_TRUE(folder.read("LIB.tmb") == latest);
    }

    const test::RunResult back = tool(folder, {"restore", "LIB.tmb", "1"});
    EXPECT_EQ(back.exit_code, 0) << back.err;
    EXPECT_TRUE(folder.read("LIB.tmb") == original);
    const test::RunResult h = tool(folder, {"history", "LIB.tmb", "--json"});
    EXPECT_EQ(json_values(h.out, "command").back(), "restore LIB.tmb 1");
    // The state before the restore is one undo away.
    ASSERT_EQ(tool(folder, {"undo", "LIB.tmb"}).exit_code, 0);
    EXPECT_TRUE(folder.read("LIB.tmb") == latest);
}

TEST(History, ANewFileHasNoEarlierState) {
    test::WorkFolder folder;
    folder.write("LIB.tmb", library_of(2, 1));
    ASSERT_EQ(tool(folder, {"vary", "LIB.tmb", "1", "--count", "2", "-o", "NEW.tmb"}).exit_code, 0);
    const std::string made = folder.read("NEW.tmb");
    const test::RunResult r = tool(folder, {"undo", "NEW.tmb"});
    // Undo does not take the creation of a file back by deleting it: with one version there is
    // nothing earlier, and the file stays.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "qdl55tool: NEW.tmb: nothing to undo (1 version recorded; see qdl55tool history)\n");
    EXPECT_TRUE(folder.read("NEW.tmb") == made);
}

// Records are kept once each: a change of one record of a full library adds
// one record and the version's list of records, not the library again.
TEST(History, AChangeOfOneRecordAddsAFewKilobytes) {
    test::WorkFolder folder;
    folder.write("LIB.tmb", library_of(160, 1));
    // The first change creates the store and records the whole library, so it runs before the size
    // is taken; what is measured is the later changes alone.
    ASSERT_EQ(tool(folder, {"rename", "LIB.tmb", "1", "FIRST"}).exit_code, 0);
    const auto size_before = fs::file_size(folder / "store.sqlite");
    constexpr int changes = 40;
    // New names R-0 to R-39 on records 1 to 40 make every run a real change; the line count below
    // is these 40, the version found and the first rename.
    for (int k = 0; k < changes; ++k)
        ASSERT_EQ(tool(folder, {"rename", "LIB.tmb", std::to_string(k % 160 + 1), "R-" + std::to_string(k)}).exit_code,
                  0);
    const test::RunResult h = tool(folder, {"history", "LIB.tmb"});
    EXPECT_EQ(std::count(h.out.begin(), h.out.end(), '\n'), 2 + changes) << h.out;
    // The limit of 3000 leaves about twice the estimate (160 * 8 = 1280, plus 62 for the record,
    // plus the row) and is well below the 160 * 62 = 9920 bytes of a whole copy. Averaging over 40
    // changes evens out SQLite's growth by whole pages.
    const auto grown = fs::file_size(folder / "store.sqlite") - size_before;
    // 160 record numbers of 8 bytes, the new record and the row: about 1.5 kB.
    EXPECT_LE(grown / changes, 3000u) << grown << " bytes for " << changes << " changes";
}

// The editor, headless: Save timbre, save As and Library sort, each recorded
// with its command; three undos give each earlier file back.
TEST(History, TheEditorsSavesAndSortAreUndone) {
    test::WorkFolder folder;
    folder.add_logo();
    folder.write("tone0.dat", std::string(7 + 2 * 128 * 12, ' '));
    // An empty file, not a missing one, so the history begins with a version of no records and the
    // third undo has something to return to.
    folder.write("LIB.tmb", "");
    test::RunOptions options;
    options.env = with_store(folder);
    const std::string script =
        "alt-f o \"lib\" enter "
        "alt-f s \"piano\" enter "  // nothing loaded: asks, appends
        "alt-f a \"organ\" enter "  // save As
        "alt-o l "                  // Library sort
        "alt-f q";
    const test::RunResult r = test::run_headless(folder, script, options);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string sorted = folder.read("LIB.tmb");
    const std::string two = folder.read("LIB.bak");  // before the sort
    // The backup holds piano and then organ, 62 bytes each; the sort swaps the two halves.
    ASSERT_EQ(two.size(), 2u * 62);
    ASSERT_EQ(sorted, two.substr(62) + two.substr(0, 62));

    const test::RunResult h = tool(folder, {"history", "LIB.tmb", "--json"});
    EXPECT_EQ(json_values(h.out, "command"), (Strings{"first seen", "Save timbre", "save As", "Library sort"}));
    EXPECT_EQ(json_values(h.out, "program"), (Strings{"", "qdl55", "qdl55", "qdl55"}));
    // Undoing the sort gives the two records in their old order, undoing save As the piano alone,
    // undoing Save timbre the empty file.
    for (const std::string& expected : {two, two.substr(0, 62), std::string()}) {
        const test::RunResult undo = tool(folder, {"undo", "LIB.tmb"});
        EXPECT_EQ(undo.exit_code, 0) << undo.err;
        EXPECT_TRUE(folder.read("LIB.tmb") == expected) << expected.size();
    }
}

TEST(History, TheEditorsToneFileEditsAreRecorded) {
    const struct {
        const char* command;
        const char* keys;  // to the tone number prompt
        bool existed;
    } cases[] = {
        {"Edit tone file", "alt-t e 1 enter ", true},
        {"Add tone file", "alt-t a 1 enter ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        test::WorkFolder folder;
        folder.add_logo();
        folder.write("tone0.dat", std::string(7 + 2 * 128 * 12, ' '));
        if (c.existed) folder.write("tone1.dat", tone_file());
        test::RunOptions options;
        options.env = with_store(folder);
        const test::RunResult r = test::run_headless(
            folder, std::string(c.keys) + "\"1\" enter \"nm\" enter \"ty\" enter \"0\" enter alt-f q", options);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const std::string written = folder.read("tone1.dat");
        ASSERT_EQ(written.size(), tone_file().size());
        const test::RunResult h = tool(folder, {"history", "tone1.dat", "--json"});
        // A new file held nothing before: there is no earlier state to undo to.
        const Strings expected = c.existed ? Strings{"first seen", c.command} : Strings{c.command};
        EXPECT_EQ(json_values(h.out, "command"), expected) << h.out << h.err;
        const test::RunResult undo = tool(folder, {"undo", "tone1.dat"});
        // For the added file undo fails with 1 and the written file stays; for the edited one the
        // original returns.
        EXPECT_EQ(undo.exit_code, c.existed ? 0 : 1) << undo.err;
        EXPECT_TRUE(folder.read("tone1.dat") == (c.existed ? tone_file() : written));
    }
}

// Two editors and ten tool runs append to one library at once: each append
// is a version, and each version is the one before with one record more.
TEST(History, ProgramsAtOnceLoseNoVersion) {
    test::WorkFolder folder;
    folder.add_logo();
    folder.write("tone0.dat", std::string(7 + 2 * 128 * 12, ' '));
    const std::string original = library_of(2, 1);
    folder.write("LIB.tmb", original);
    folder.write("SRC.tmb", library_of(10, 5));
    std::vector<std::unique_ptr<test::Child>> children;
    for (int e = 0; e < 2; ++e) {
        const std::string keys = "keys" + std::to_string(e) + ".txt";
        folder.write(keys, "enter alt-f o \"lib\" enter alt-f a \"ed" + std::to_string(e) + "\" enter alt-f q\n");
        std::map<std::string, std::string> env = with_store(folder);
        env["QDL55_SCREEN"] = "headless";
        env["QDL55_KEYS"] = (folder / keys).string();
        children.push_back(
            std::make_unique<test::Child>(Strings{QDL55_BINARY}, env, folder.path(), folder / ("editor" + keys)));
    }
    // Run t copies record t of the ten in SRC.tmb, so no two runs append the same record and a
    // lost one cannot be hidden by another.
    for (int t = 1; t <= 10; ++t)
        children.push_back(
            std::make_unique<test::Child>(Strings{QDL55_TOOL_BINARY, "copy", "SRC.tmb", std::to_string(t), "LIB.tmb"},
                                          with_store(folder), folder.path(), folder / ("tool" + std::to_string(t))));
    // All twelve are started before the first is waited for. Which appends first is left open, so
    // the checks below use counts and beginnings of the final file, not names.
    for (auto& c : children) EXPECT_TRUE(c->exited_with(0)) << c->how();

    const std::string final_file = folder.read("LIB.tmb");
    // 2 original and 12 appended records make 14, or 868 bytes; the history is one version found
    // and 12 changes, thirteen versions with 2 to 14 records.
    ASSERT_EQ(final_file.size(), (2u + 12u) * 62);
    const test::RunResult h = tool(folder, {"history", "LIB.tmb", "--json"});
    Strings expected_actions(13, "change");
    expected_actions[0] = "found";
    EXPECT_EQ(json_values(h.out, "action"), expected_actions);
    const Strings records = json_values(h.out, "records");
    ASSERT_EQ(records.size(), 13u);
    for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i], std::to_string(2 + i));
    // Each version holds the one before it: undone one by one, the file
    // loses its last record each time.
    for (int k = 13; k > 2; --k) {
        // Eleven undos, from k = 13 down to 3: each must leave exactly the first k records of the
        // final file, which fails if a version was built on an older one than its neighbour.
        ASSERT_EQ(tool(folder, {"undo", "LIB.tmb"}).exit_code, 0);
        EXPECT_TRUE(folder.read("LIB.tmb") == final_file.substr(0, 62u * static_cast<std::size_t>(k))) << k;
    }
}

// Run as a user whom the permission bits bind: as root, through setpriv as nobody.
Strings as_user(Strings args) {
    if (geteuid() == 0)
        args.insert(args.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    return args;
}

// A store that cannot be used costs no write: one line says so, and the
// commands that need it fail naming the file.
TEST(History, AStoreThatCannotBeUsedIsOneLine) {
    if (geteuid() == 0 && !fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "root, and no setpriv";
    enum class Kind { damaged, folder, missing_folder, read_only_folder, later_schema };
    const struct {
        const char* what;
        Kind kind;
        const char* why;  // in both lines
    } cases[] = {
        {"a damaged store", Kind::damaged, ": cannot use: file is not a database"},
        {"a folder in its place", Kind::folder, ": cannot open: Is a directory"},
        {"a missing folder", Kind::missing_folder, ": cannot open: No such file or directory"},
        {"a read-only folder", Kind::read_only_folder, ": cannot open: Permission denied"},
        {"a store of a later schema", Kind::later_schema, ": made by a later version of the programs (schema 99"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::WorkFolder folder;
        fs::create_directory(folder / "data");
        std::string store = (folder / "data" / "store.sqlite").string();
        if (c.kind == Kind::damaged) folder.write("data/store.sqlite", std::string(4096, 'x'));
        if (c.kind == Kind::folder) fs::create_directory(store);
        // A path given in QDL55_STORE is used as it is: its missing folder is not created, unlike
        // the standard place in the last test.
        if (c.kind == Kind::missing_folder) store = (folder / "gone" / "store.sqlite").string();
        if (c.kind == Kind::later_schema) {
            folder.write("X.tmb", library_of(2, 1));
            ASSERT_EQ(run_tool(folder, {"delete", "X.tmb", "1"}, {{"QDL55_STORE", store}}).exit_code, 0);
            std::string bytes = folder.read("data/store.sqlite");
            ASSERT_GT(bytes.size(), 64u);
            // A real store, made by the tool, gets a higher schema number. The field is 4 bytes,
            // big-endian, at offset 60, and 0x63 is 99. The length 4 is passed to std::string
            // because the first zero byte would otherwise end the literal.
            bytes.replace(60, 4, std::string("\0\0\0\x63", 4));  // the header's user_version
            folder.write("data/store.sqlite", bytes);
        }
        folder.write("LIB.tmb", library_of(3, 1));
        // All the user's (nobody's, for root), the store's folder read-only where the case says.
        if (geteuid() == 0) {
            for (const auto& e : fs::recursive_directory_iterator(folder.path()))
                ASSERT_EQ(::lchown(e.path().c_str(), 65534, 65534), 0);
            // The iterator leaves out the folder it starts from, and nobody needs to own that too
            // in order to replace files in it.
            ASSERT_EQ(::chown(folder.path().c_str(), 65534, 65534), 0);
        }
        // Mode 0500 allows entering and listing the folder but not creating the store in it.
        if (c.kind == Kind::read_only_folder)
            fs::permissions(folder / "data", fs::perms::owner_read | fs::perms::owner_exec);
        const std::map<std::string, std::string> env = {{"QDL55_STORE", store}};

        const test::RunResult r =
            test::run_command(as_user({QDL55_TOOL_BINARY, "delete", "LIB.tmb", "1"}), env, folder.path());
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(folder.read("LIB.tmb") == library_of(3, 1).substr(62));
        EXPECT_EQ(r.err.rfind("qdl55tool: store " + store + c.why, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;  // and the line of what was done

        const test::RunResult h =
            test::run_command(as_user({QDL55_TOOL_BINARY, "history", "LIB.tmb"}), env, folder.path());
        // history has nothing to show without the store, so the same cause is an error here: exit
        // code 1 and one line.
        EXPECT_EQ(h.exit_code, 1);
        EXPECT_EQ(h.err.rfind("qdl55tool: " + store + c.why, 0), 0u) << h.err;
        EXPECT_EQ(std::count(h.err.begin(), h.err.end(), '\n'), 1) << h.err;
    }
}

TEST(History, TheEditorSavesWithADamagedStore) {
    test::WorkFolder folder;
    folder.add_logo();
    folder.write("tone0.dat", std::string(7 + 2 * 128 * 12, ' '));
    folder.write("LIB.tmb", library_of(1, 1));
    folder.write("store.sqlite", std::string(4096, 'x'));
    test::RunOptions options;
    options.env = with_store(folder);
    const test::RunResult r =
        test::run_headless(folder, "alt-f o \"lib\" enter alt-f a \"organ\" enter alt-f q", options);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(folder.read("LIB.tmb").size(), 2u * 62);
    EXPECT_EQ(r.err, "qdl55: store " + (folder / "store.sqlite").string() +
                         ": cannot use: file is not a database; changes are not recorded\n");
}

// SQL on the store, as another version of the programs would run it; the
// first column of the last row.
std::string sql(const fs::path& store, const std::string& statements) {
    sqlite3* db = nullptr;
    // EXPECT, not ASSERT: a fatal assertion returns without a value and does not compile in a
    // function that returns a string.
    EXPECT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
    std::string result;
    char* error = nullptr;
    // sqlite3_exec calls this once a row with the values as text. It captures nothing, so it
    // converts to the C function pointer wanted, and gets the result through the void pointer.
    // Each row overwrites the one before, a NULL becomes an empty string, and returning 0 lets the
    // statements go on.
    const auto take = [](void* out, int, char** values, char**) {
        *static_cast<std::string*>(out) = values[0] ? values[0] : "";
        return 0;
    };
    EXPECT_EQ(sqlite3_exec(db, statements.c_str(), take, &result, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
    return result;
}

// A store of schema 1, which had the history and no catalog, as the
// programs of then left it: migrated forward, its versions kept.
TEST(History, AStoreOfAnEarlierSchemaIsMigratedForward) {
    test::WorkFolder folder;
    folder.write("LIB.tmb", library_of(3, 1));
    ASSERT_EQ(tool(folder, {"delete", "LIB.tmb", "1"}).exit_code, 0);
    const fs::path store = folder / "store.sqlite";
    // Dropping the four catalog tables and setting the number back to 1 turns the current store
    // into one of schema 1, with two versions of history in it.
    sql(store,
        "DROP TABLE tags; DROP TABLE places; DROP TABLE catalog_files; DROP TABLE sounds;"
        "PRAGMA user_version = 1");
    ASSERT_EQ(sql(store, "PRAGMA user_version"), "1");

    // The rename opens the store and so migrates it; the message is that of a plain rename. Record
    // 1 is C1 because the delete took B0 away.
    const test::RunResult r = tool(folder, {"rename", "LIB.tmb", "1", "NEW"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "LIB.tmb: record 1 \"C1\" renamed \"NEW\"\n");
    EXPECT_EQ(sql(store, "PRAGMA user_version"), "2");
    EXPECT_EQ(actions(folder, "LIB.tmb"), (Strings{"found", "change", "change"}));
    // This needs the tables dropped above, so it shows that the migration made them again.
    EXPECT_EQ(tool(folder, {"catalog", "add", "LIB.tmb"}).exit_code, 0);
}

TEST(History, TheStoreIsOffOrInTheUsersDataFolder) {
    test::WorkFolder folder;
    folder.write("LIB.tmb", library_of(3, 1));
    const test::RunResult off = run_tool(folder, {"history", "LIB.tmb"});  // the harness: QDL55_STORE=none
    EXPECT_EQ(off.exit_code, 1);
    EXPECT_EQ(off.err, "qdl55tool: the store is off (QDL55_STORE=none)\n");

    struct Case {
        const char* what;
        std::map<std::string, std::string> env;
        std::string store;  // relative to the folder
    };
    const std::string root = folder.path().string();
    // The XDG rule is to ignore a relative path, so the second case falls back to .local/share
    // under HOME.
    const Case cases[] = {
        {"XDG_DATA_HOME", {{"XDG_DATA_HOME", root + "/data"}}, "data/qdl55"},
        {"a relative XDG_DATA_HOME", {{"XDG_DATA_HOME", "data"}, {"HOME", root + "/home"}}, "home/.local/share/qdl55"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::map<std::string, std::string> env = c.env;
        env["QDL55_STORE"] = "";  // unset: the standard place
        const test::RunResult r = run_tool(folder, {"rename", "LIB.tmb", "1", "NEW"}, env);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(fs::status(folder / c.store).permissions() & fs::perms::all, fs::perms::owner_all);
        EXPECT_EQ(fs::status(folder / c.store / "store.sqlite").permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        // This shows that the store works there and also puts the old name back, so that the
        // rename of the next case is a change again.
        EXPECT_EQ(run_tool(folder, {"undo", "LIB.tmb"}, env).exit_code, 0);
    }
}

}  // namespace
