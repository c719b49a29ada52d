// The examples of the README and the manual pages, taken out of those files
// and run in order, as a reader would type them, in a fresh work folder each:
// an example that drifts from the programs fails here.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/support/pty_module.h"
#include "tests/support/harness.h"

namespace {

namespace fs = std::filesystem;

struct Example {
    std::string text;  // the command line, continuation lines joined
    int line = 0;      // where it stands in its file
};

std::vector<std::string> lines_of(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// Joins "\" continuations and drops blank lines and lines that are only a comment.
void add_example(std::vector<Example>& examples, std::string& pending, int& pending_line, const std::string& line,
                 int number) {
    if (pending.empty()) pending_line = number;
    if (!line.empty() && line.back() == '\\') {
        pending += line.substr(0, line.size() - 1);
        return;
    }
    pending += line;
    const auto first = pending.find_first_not_of(' ');
    if (first != std::string::npos && pending[first] != '#') examples.push_back({pending.substr(first), pending_line});
    pending.clear();
}

// The README's sections whose blocks build, test or measure the tree itself:
// CI runs those commands as they stand (the test command, the package check).
const std::vector<std::string> build_sections = {"The two commands", "Building by hand", "Benchmarks",
                                                 "Fuzzing, faults and soak", "Install and Debian package"};

// Every indented code block of the README outside the build sections.
std::vector<Example> readme_examples(const fs::path& readme) {
    std::vector<Example> examples;
    const std::vector<std::string> lines = lines_of(readme);
    bool skipped_section = false;
    bool previous_blank = true;
    bool in_block = false;
    std::string pending;
    int pending_line = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        if (l.rfind("#", 0) == 0) {
            const std::string title = l.substr(l.find_first_not_of('#') + 1);
            skipped_section = std::find(build_sections.begin(), build_sections.end(), title) != build_sections.end();
            // A subsection of a build section is built on it.
            if (l.rfind("###", 0) != 0) in_block = false;
        }
        const bool indented = l.rfind("    ", 0) == 0;
        if (indented && (in_block || previous_blank)) {
            in_block = true;
            if (!skipped_section) add_example(examples, pending, pending_line, l, static_cast<int>(i + 1));
        } else if (!l.empty()) {
            in_block = false;
        }
        previous_blank = l.empty();
    }
    return examples;
}

// The page's text with the escapes its examples use written out; anything
// else is left as it stands, and so shows in a failing command.
std::string plain_troff(std::string text) {
    static const std::vector<std::pair<std::string, std::string>> escapes = {
        {"\\-", "-"}, {"\\(aq", "'"}, {"\\(dq", "\""}, {"\\e", "\\"}, {"\\&", ""}, {"\\(rs", "\\"}};
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        for (const auto& [from, to] : escapes) {
            if (text.compare(i, from.size(), from) == 0) {
                out += to;
                i += from.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) out += text[i++];
    }
    return out;
}

// The lines between .nf and .fi in the page's EXAMPLES section.
std::vector<Example> manual_examples(const fs::path& page) {
    std::vector<Example> examples;
    const std::vector<std::string> lines = lines_of(page);
    bool in_section = false;
    bool in_block = false;
    std::string pending;
    int pending_line = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        if (l.rfind(".SH", 0) == 0) in_section = l == ".SH EXAMPLES";
        if (!in_section) continue;
        if (l == ".nf") {
            in_block = true;
        } else if (l == ".fi") {
            in_block = false;
        } else if (in_block) {
            add_example(examples, pending, pending_line, plain_troff(l), static_cast<int>(i + 1));
        }
    }
    return examples;
}

// The commands whose exit code 1 is what they found, not a failure (history
// --diff as diff).
bool finds_with_exit_1(const std::string& command) {
    static const std::regex finding(R"((^|[ |;])qdl55tool (diff|verify|dupes|drift|history [^ ]+ --diff) )");
    return std::regex_search(command, finding);
}

class Examples : public ::testing::Test {
protected:
    void SetUp() override {
        // The programs as a reader reaches them: by their bare names.
        fs::create_directories(root_ / "bin");
        for (const auto& [name, target] : std::vector<std::pair<std::string, std::string>>{
                 {"qdl55", QDL55_BINARY}, {"qdl55tool", QDL55_TOOL_BINARY}, {"qdl55lgo", QDL55_LOGO_PROGRAM}})
            fs::create_symlink(target, root_ / "bin" / name);
        fs::create_directories(root_ / "home");
        // An editor that an example starts in a window is started headless
        // here, with keys that take the title picture away and quit.
        root_.write("quit.keys", "enter alt-f q\n");
        for (int part = 1; part <= 6; ++part)
            module_.set_part(part, e2e::make_timbre("PART " + std::to_string(part), static_cast<uint8_t>(part)));
    }

    std::map<std::string, std::string> environment(const fs::path& programs) const {
        const char* path = std::getenv("PATH");
        return {{"PATH", programs.string() + ":" + (path ? path : "/usr/bin:/bin")},
                {"HOME", (root_ / "home").string()},
                {"XDG_DATA_HOME", (root_ / "home/data").string()},
                {"XDG_STATE_HOME", (root_ / "home/state").string()},
                {"XDG_CONFIG_HOME", (root_ / "home/config").string()},
                {"QDL55_MODULE_STATE", ""},  // the state folder's, as a user has it
                {"QDL55_STORE", ""},         // the data folder's, as a user has it
                {"QDL55_SCREEN", "headless"},
                {"QDL55_KEYS", (root_ / "quit.keys").string()},
                {"DISPLAY", ""},
                {"WAYLAND_DISPLAY", ""}};
    }

    // Runs the examples in order in one shell, from folder, each line's
    // output and exit code kept apart; checks every one.
    void run(const std::string& file, std::vector<Example> examples, const fs::path& folder, const fs::path& programs) {
        ASSERT_FALSE(examples.empty()) << file << " has no examples";
        // A USB MIDI interface's raw device: the tests' module on a pseudo-terminal.
        const std::string device = module_.setting().substr(std::string("device:").size());
        const fs::path results = root_ / "results";
        fs::remove_all(results);
        fs::create_directories(results);
        std::ostringstream script;
        script << "cd '" << folder.string() << "' || exit 99\n";
        for (std::size_t k = 0; k < examples.size(); ++k) {
            std::string command = examples[k].text;
            for (std::size_t at; (at = command.find("/dev/snd/midiC1D0")) != std::string::npos;)
                command.replace(at, std::string("/dev/snd/midiC1D0").size(), device);
            const std::string r = (results / std::to_string(k)).string();
            script << "{ " << command << "\n} </dev/null >'" << r << ".out' 2>'" << r << ".err'; echo $? >'" << r
                   << ".status'\n";
        }
        root_.write("examples.sh", script.str());
        const test::RunResult r =
            test::run_command({"/bin/bash", (root_ / "examples.sh").string()}, environment(programs), root_.path());
        ASSERT_EQ(r.exit_code, 0) << r.err;
        for (std::size_t k = 0; k < examples.size(); ++k) {
            const Example& e = examples[k];
            const std::string base = (results / std::to_string(k)).string();
            const std::string status = test::file_bytes(base + ".status");
            const std::string err = test::file_bytes(base + ".err");
            ASSERT_FALSE(status.empty()) << file << ":" << e.line << ": did not run: " << e.text;
            const int code = std::stoi(status);
            const bool found = code == 1 && err.empty() && finds_with_exit_1(e.text);
            EXPECT_TRUE(code == 0 || found) << file << ":" << e.line << ": " << e.text << "\nexit " << code << "\n"
                                            << err;
        }
    }

    test::WorkFolder root_;
    e2e::PtyModule module_;
};

TEST_F(Examples, OfTheReadmeRunInTheRunCommandsWorkFolder) {
    const fs::path work = root_ / "work";
    const test::RunResult made = test::run_command(
        {"/bin/bash", QDL55_SOURCE_DIR "/scripts/work_folder.sh", QDL55_BUILD_DIR, work.string()}, {}, root_.path());
    ASSERT_EQ(made.exit_code, 0) << made.err;
    run("README.md", readme_examples(fs::path(QDL55_SOURCE_DIR) / "README.md"), work, root_ / "bin");
}

TEST_F(Examples, OfTheManualPagesRunWithTheInstalledPrograms) {
    const fs::path prefix = root_ / "prefix";
    test::RunResult r =
        test::run_command({QDL55_CMAKE, "--install", QDL55_BUILD_DIR, "--prefix", prefix.string()}, {}, root_.path());
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    std::vector<fs::path> pages;
    for (const auto& entry : fs::directory_iterator(fs::path(QDL55_SOURCE_DIR) / "man"))
        if (entry.path().extension() == ".1") pages.push_back(entry.path());
    std::sort(pages.begin(), pages.end());
    ASSERT_GE(pages.size(), 4U);
    for (const fs::path& page : pages) {
        SCOPED_TRACE(page.filename().string());
        if (page.stem() == "qdl55lgo" && !fs::exists(prefix / "lib/qdl55/qdl55lgo")) continue;
        // Each page from a fresh start: the work folder the launcher makes.
        fs::remove_all(root_ / "home");
        fs::create_directories(root_ / "home");
        r = test::run_command({(prefix / "bin/qdl55-start").string()}, environment(prefix / "bin"), root_.path());
        ASSERT_EQ(r.exit_code, 0) << r.err;
        run(page.filename().string(), manual_examples(page), root_ / "home/data/qdl55", prefix / "bin");
    }
}

}  // namespace
