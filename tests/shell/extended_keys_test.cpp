// Keys without a character code (cursor keys, function keys, Alt letters) at
// the readers that take characters, through the real program headless: they
// type nothing into a line, and where one key is wanted they are that one key,
// with nothing of them left over for the next reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace {

namespace fs = std::filesystem;

using test::closing_line;

const std::vector<std::string> extended_keys = {"left", "right", "up",   "down", "home", "end", "del",
                                                "ins",  "pgup",  "pgdn", "f1",   "f2",   "f10", "alt-x"};

test::RunOptions mono() {
    test::RunOptions options;
    options.video = "hercules";  // no logo program to dismiss first
    return options;
}

// Every file the run left in its folder, but the key script and help file.
std::map<std::string, std::string> files_of(const test::WorkFolder& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        const std::string name = entry.path().filename().string();
        if (name != "keys.txt" && name != "QDL55.HLP") files[name] = test::file_bytes(entry.path());
    }
    return files;
}

std::string library_files(const test::WorkFolder& folder) {
    std::string names;
    for (const auto& [name, bytes] : files_of(folder))
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmb") == 0) names += name + " ";
    return names;
}

// The timbre name a record holds in its data block: two nibbles a character.
std::string block_name(const std::string& record) {
    std::string name;
    for (std::size_t k = 0; k < 12; ++k) {
        const auto low = static_cast<unsigned char>(record[12 + 2 * k]);
        const auto high = static_cast<unsigned char>(record[12 + 2 * k + 1]);
        name += static_cast<char>(low | (high << 4));
    }
    return name;
}

TEST(ExtendedKeys, TypeNothingIntoALine) {
    test::WorkFolder folder;
    folder.write("tone0.dat", std::string(7 + 2 * 128 * 12, ' '));
    const std::string old_record = std::string("OLD       \0\0", 12) + std::string(50, '\x01');
    folder.write("OLD.tmb", old_record);

    // New library T<i>: t, the key, two digits. Each name that the key added
    // to would be a file of another name.
    std::string script;
    std::string expected;
    for (std::size_t i = 0; i < extended_keys.size(); ++i) {
        const std::string digits = (i < 10 ? "0" : "") + std::to_string(i);
        script += "alt-f n t " + extended_keys[i] + " " + digits.substr(0, 1) + " " + digits.substr(1) + " enter\n";
        expected += "T" + digits + ".tmb ";
    }
    // Backspace takes the t: the key before it was no character.
    script += "alt-f n t left backspace 9 9 enter\n";
    expected = "99.tmb OLD.tmb " + expected;
    // Open library finds OLD with keys among its letters; save As... appends X.
    script += "alt-f o o home l end d enter alt-f a \"x\" up enter\n";
    // The Name/Tone box's name field, then Save over X's record.
    script += "n \"pi\" f1 \"an\" right o enter i enter enter alt-f s alt-f q\n";

    const test::RunResult r = test::run_headless(folder, script, mono());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, closing_line);
    EXPECT_EQ(library_files(folder), expected);
    const std::string old = folder.read("OLD.tmb");
    ASSERT_EQ(old.size(), 2u * 62);
    EXPECT_EQ(old.substr(0, 62), old_record);
    EXPECT_EQ(old.substr(62, 12), std::string("X         \0\0", 12));
    EXPECT_EQ(block_name(old.substr(62)), std::string("PIANO     \0\0", 12));
}

// Each reader that waits for one key, dismissed or answered with an extended
// key, must leave the program where a plain key leaves it: the same files,
// output and exit code.
TEST(ExtendedKeys, AreOneWholeKeyWhereOneKeyIsWanted) {
    std::string help = "0>>>>> The main screen\n";
    for (int line = 2; line <= 20; ++line) help += "help line " + std::to_string(line) + "\n";  // three pages
    help += ">>>>>\n";

    struct Case {
        const char* what;
        std::string script;  // KEY stands for the key
        const char* plain;   // the key it is compared with
        const char* made;    // the file the plain run makes; none when empty
    };
    const std::vector<Case> cases = {
        {"message box", "alt-f s KEY alt-f n \"lib\" enter alt-f q", "space", "LIB.tmb"},
        {"every page of the help", "f1 KEY KEY KEY alt-f n \"lib\" enter alt-f q", "space", "LIB.tmb"},
        {"quit question, then another", "l enter enter enter alt-f q KEY alt-f q y", "n", ""},
    };
    const std::vector<std::string> keys = {"right", "f1", "del", "alt-x"};
    for (const Case& c : cases) {
        const auto run = [&](const std::string& key, test::WorkFolder& folder) {
            folder.write("QDL55.HLP", help);
            std::string script = c.script;
            for (std::size_t at; (at = script.find("KEY")) != std::string::npos;) script.replace(at, 3, key);
            return test::run_headless(folder, script, mono());
        };
        test::WorkFolder plain_folder;
        const test::RunResult plain = run(c.plain, plain_folder);
        ASSERT_EQ(plain.exit_code, 0) << c.what << ": " << plain.err;
        ASSERT_EQ(plain.out, closing_line) << c.what;
        if (*c.made) {
            ASSERT_TRUE(plain_folder.exists(c.made)) << c.what;
        }
        for (const std::string& key : keys) {
            SCOPED_TRACE(std::string(c.what) + " with " + key);
            test::WorkFolder folder;
            const test::RunResult r = run(key, folder);
            EXPECT_EQ(r.exit_code, plain.exit_code) << r.err;
            EXPECT_EQ(r.out, plain.out);
            EXPECT_EQ(r.err, plain.err);
            EXPECT_EQ(files_of(folder), files_of(plain_folder));
        }
    }
}

}  // namespace
