// The manual pages of man/ as groff renders them for a terminal: without a
// warning, naming only pages that exist, and saying what the programs take.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/input/key_script.h"
#include "tests/support/harness.h"

namespace {

namespace fs = std::filesystem;

std::string find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const fs::path candidate = fs::path(folder.empty() ? "." : folder) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return {};
}

std::vector<fs::path> pages() {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(fs::path(QDL55_SOURCE_DIR) / "man"))
        if (entry.path().extension() == ".1") found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
}

class ManualPages : public ::testing::Test {
protected:
    void SetUp() override {
        groff_ = find_program("groff");
        if (groff_.empty()) GTEST_SKIP() << "groff is not installed";
    }
    // The page as an 80-column terminal shows it, as plain text; warnings in err.
    test::RunResult render(const fs::path& page) const {
        return test::run_command({groff_, "-man", "-Tutf8", "-ww", "-rLL=78n", "-P-cbou", page.string()}, {},
                                 folder_.path());
    }
    std::string groff_;
    test::WorkFolder folder_;
};

TEST_F(ManualPages, RenderWithoutWarnings) {
    ASSERT_GE(pages().size(), 4U);
    for (const fs::path& page : pages()) {
        const test::RunResult r = render(page);
        EXPECT_EQ(r.exit_code, 0) << page;
        EXPECT_EQ(r.err, "") << page;
        EXPECT_NE(r.out.find("NAME"), std::string::npos) << page;
    }
}

TEST_F(ManualPages, NameOnlyPagesThatExist) {
    std::set<std::string> have;
    for (const fs::path& page : pages()) have.insert(page.stem().string());
    const std::regex reference(R"((qdl55[a-z-]*)\(1\))");
    for (const fs::path& page : pages()) {
        const std::string text = render(page).out;
        for (std::sregex_iterator m(text.begin(), text.end(), reference), end; m != end; ++m)
            EXPECT_TRUE(have.count((*m)[1].str())) << page.filename() << " names " << (*m)[0].str();
    }
}

// Each page's SEE ALSO names every other page: a reader of any one finds them all.
TEST_F(ManualPages, SeeAlsoNamesEveryOtherPage) {
    for (const fs::path& page : pages()) {
        const std::string text = render(page).out;
        const std::size_t from = text.find("\nSEE ALSO\n");
        ASSERT_NE(from, std::string::npos) << page.filename();
        const std::string see_also = text.substr(from, text.find("\n\n\n", from) - from);
        for (const fs::path& other : pages()) {
            if (other == page) continue;
            EXPECT_NE(see_also.find(other.stem().string() + "(1)"), std::string::npos)
                << page.filename() << " does not name " << other.stem().string() << "(1)";
        }
    }
}

// The lines of the logs read as the settings describe them, and every key name
// the page lists is one a key script takes.
TEST_F(ManualPages, TheEditorsPageSaysWhatTheProgramTakes) {
    const std::string text = render(fs::path(QDL55_SOURCE_DIR) / "man/qdl55.1").out;
    // Each on a line of its own.
    EXPECT_TRUE(std::regex_search(text, std::regex("\n *<Hz> Hz <ms> ms\n"))) << "QDL55_SOUND_LOG";
    EXPECT_TRUE(std::regex_search(text, std::regex("\n *<ms since start> out\\|in <hex bytes>\n"))) << "QDL55_MIDI_LOG";

    const std::size_t from = text.find("a key name, in any letter case");
    ASSERT_NE(from, std::string::npos);
    const std::size_t to = text.find('.', from);
    std::string list = text.substr(from + 30, to - from - 30);
    std::vector<std::string> names;
    std::stringstream words(list);
    for (std::string word; words >> word;) {
        if (word == "to") continue;  // f1 to f10: both ends are listed
        if (word.back() == ',') word.pop_back();
        names.push_back(word);
    }
    ASSERT_GE(names.size(), 20U) << list;
    for (const std::string& name : names) {
        platform::ScriptError error;
        EXPECT_TRUE(platform::parse_key_script(name, error)) << name << ": " << error.message;
    }
}

}  // namespace
