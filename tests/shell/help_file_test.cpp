// Checks the shipped help file against the way the help viewer reads it:
// the section search takes the first word that begins with the wanted
// digit, pages hold eight lines, a line shows at most 73 characters.

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace {

constexpr std::size_t max_line_chars = 73;
constexpr std::size_t page_lines = 8;
constexpr std::size_t max_section_lines = 2 * page_lines;
constexpr const char* help_file_path = QDL55_SOURCE_DIR "/data/QDL55.HLP";

// The viewer reads in text mode: a carriage return before a line feed vanishes.
std::string as_text_mode(const std::string& bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        text += bytes[i];
    }
    return text;
}

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

struct Word {
    std::size_t begin;
    std::size_t end;
};

std::vector<Word> words_of(const std::string& text) {
    std::vector<Word> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_space(text[i])) ++i;
        if (i == text.size()) break;
        const std::size_t begin = i;
        while (i < text.size() && !is_space(text[i])) ++i;
        words.push_back({begin, i});
    }
    return words;
}

struct Section {
    std::string tag_word;
    bool tag_starts_line = false;
    std::size_t tag_offset = 0;
    std::vector<std::string> shown;  // lines as the pages show them
    bool ended = false;              // a ">>>>>" line was met
    std::size_t end_offset = 0;      // where the ">>>>>" line starts
};

// Simulates the viewer: word search for the digit, then reads of at most 74
// characters up to and including a line end, each losing its last character.
std::optional<Section> read_section(const std::string& text, char digit) {
    for (const Word& w : words_of(text)) {
        if (text[w.begin] != digit) continue;
        Section s;
        s.tag_word = text.substr(w.begin, w.end - w.begin);
        s.tag_offset = w.begin;
        s.tag_starts_line = w.begin == 0 || text[w.begin - 1] == '\n';
        std::size_t pos = w.end;
        while (pos < text.size()) {
            const std::size_t line_start = pos;
            std::size_t take = 0;
            while (take < 74 && pos + take < text.size()) {
                ++take;
                if (text[pos + take - 1] == '\n') break;
            }
            pos += take;
            const std::string line = text.substr(line_start, take - 1);
            if (line.compare(0, 5, ">>>>>") == 0) {
                s.ended = true;
                s.end_offset = line_start;
                break;
            }
            s.shown.push_back(line);
        }
        return s;
    }
    return std::nullopt;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string tag_for(int digit) { return std::string(1, static_cast<char>('0' + digit)) + ">>>>>"; }

class ShippedHelpFile : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        bytes_ = test::file_bytes(help_file_path);
        text_ = as_text_mode(bytes_);
    }
    static std::string bytes_;
    static std::string text_;
};
std::string ShippedHelpFile::bytes_;
std::string ShippedHelpFile::text_;

TEST_F(ShippedHelpFile, HoldsOnlyPrintableAsciiAndLineEnds) {
    ASSERT_FALSE(bytes_.empty()) << "cannot read " << help_file_path;
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes_[i]);
        const bool line_end = c == '\n' || (c == '\r' && i + 1 < bytes_.size() && bytes_[i + 1] == '\n');
        EXPECT_TRUE(line_end || (c >= 32 && c <= 126)) << "byte " << int{c} << " at offset " << i;
    }
}

TEST_F(ShippedHelpFile, NoLineIsLongerThanTheViewerShows) {
    const std::vector<std::string> lines = lines_of(text_);
    ASSERT_FALSE(lines.empty());
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_LE(lines[i].size(), max_line_chars) << "line " << i + 1 << ": " << lines[i];
}

// Any other word beginning with a digit would be taken for a section start.
TEST_F(ShippedHelpFile, OnlyTheTenTagsBeginWithADigitInOrder) {
    std::vector<std::string> digit_words;
    for (const Word& w : words_of(text_))
        if (is_digit(text_[w.begin])) digit_words.push_back(text_.substr(w.begin, w.end - w.begin));
    std::vector<std::string> tags;
    for (int d = 0; d <= 9; ++d) tags.push_back(tag_for(d));
    EXPECT_EQ(digit_words, tags);
}

class ShippedHelpSection : public ShippedHelpFile, public ::testing::WithParamInterface<int> {};

TEST_P(ShippedHelpSection, IsFoundByItsTagAndFillsItsPages) {
    const int digit = GetParam();
    const std::optional<Section> s = read_section(text_, static_cast<char>('0' + digit));
    ASSERT_TRUE(s.has_value()) << "no word begins with " << digit;
    EXPECT_EQ(s->tag_word, tag_for(digit));
    EXPECT_TRUE(s->tag_starts_line);
    ASSERT_TRUE(s->ended) << "section " << digit << " has no >>>>> line";
    ASSERT_FALSE(s->shown.empty());
    EXPECT_EQ(s->shown.front(), "") << "text after the tag on its line";

    const std::size_t count = s->shown.size();
    EXPECT_LE(count, max_section_lines);
    EXPECT_NE(count % page_lines, 0U) << count << " lines leave an empty last page";
    std::size_t text_lines = 0;
    for (const std::string& line : s->shown)
        if (line.find_first_not_of(' ') != std::string::npos) ++text_lines;
    EXPECT_GE(text_lines, 3U) << "section " << digit << " says next to nothing";

    if (digit < 9) {
        const std::optional<Section> next = read_section(text_, static_cast<char>('0' + digit + 1));
        ASSERT_TRUE(next.has_value());
        EXPECT_LT(s->end_offset, next->tag_offset) << "section " << digit + 1 << " starts inside " << digit;
    }
}

INSTANTIATE_TEST_SUITE_P(AllTags, ShippedHelpSection, ::testing::Range(0, 10));

// The simulation itself, on texts that show the traps it must see.
TEST(HelpSectionReader, ReadsAsTheViewerDoes) {
    struct Case {
        const char* name;
        std::string text;
        char digit;
        std::string tag_word;
        std::vector<std::string> shown;
        bool ended;
    };
    const std::string long_line = std::string(73, 'a') + "Z" + std::string(16, 'b');
    const std::vector<Case> cases = {
        {"plain section", "0>>>>>\nabc\n>>>>>\n", '0', "0>>>>>", {"", "abc"}, true},
        {"text after tag is the first line", "2>>>>> hi\nx\n>>>>>\n", '2', "2>>>>>", {" hi", "x"}, true},
        {"number word taken for a tag",
         "0>>>>>\nup to 160 entries\n>>>>>\n1>>>>>\nx\n>>>>>\n",
         '1',
         "160",
         {" entries"},
         true},
        {"long line is cut and loses a character",
         "3>>>>>\n" + long_line + "\n>>>>>\n",
         '3',
         "3>>>>>",
         {"", std::string(73, 'a'), std::string(16, 'b')},
         true},
        {"crlf line ends", as_text_mode("4>>>>>\r\nab\r\n>>>>>\r\n"), '4', "4>>>>>", {"", "ab"}, true},
        {"no end line", "5>>>>>\nab\n", '5', "5>>>>>", {"", "ab"}, false},
        {"end mark must start the line", "6>>>>>\n x >>>>>\n>>>>>\n", '6', "6>>>>>", {"", " x >>>>>"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Section> s = read_section(c.text, c.digit);
        ASSERT_TRUE(s.has_value());
        EXPECT_EQ(s->tag_word, c.tag_word);
        EXPECT_EQ(s->shown, c.shown);
        EXPECT_EQ(s->ended, c.ended);
    }
    EXPECT_FALSE(read_section("0>>>>>\nx\n>>>>>\n", '7').has_value());
}

}  // namespace
