// The logo's command line, /K lists and key matching, as tables.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "logo/options.h"

namespace {

using logo::OptionError;

// Used just for failure texts. The switch has no default, so a compiler can warn when an
// enumerator is added.
const char* name(OptionError e) {
    switch (e) {
    case OptionError::none: return "none";
    case OptionError::refused: return "refused";
    case OptionError::bad_time: return "bad_time";
    }
    return "?";
}

TEST(ParseOptions, TimesRefusalsAndTheKeyList) {
    struct Case {
        std::string line;
        OptionError error;
        uint16_t wait_limit;
        std::optional<std::size_t> key_list_at;
    };
    // The limit is seconds times 18.2, the rate of the PC timer, cut to a whole number: 5 gives 91
    // and 1234 gives 22458. 3600 gives 65520, which still fits 16 bits, while 3601 would need
    // 65538. Commas are skipped and another non-digit ends the number, so 1,000 is 1000 and 5X is
    // 5. Without /T the limit is 1. key_list_at is the index just after the first /K: in " /T2
    // /K;" the semicolon is character 7.
    const std::vector<Case> cases = {
        {"", OptionError::none, 1, std::nullopt},
        {" /T5", OptionError::none, 91, std::nullopt},
        {" /t5", OptionError::none, 91, std::nullopt},
        {" /T1", OptionError::none, 18, std::nullopt},
        {" /T3600", OptionError::none, 65520, std::nullopt},
        {" /T0005", OptionError::none, 91, std::nullopt},
        {" /T1,000", OptionError::none, 18200, std::nullopt},
        {" /T10", OptionError::none, 182, std::nullopt},
        {" /T5X", OptionError::none, 91, std::nullopt},
        {" /T,,2,", OptionError::none, 36, std::nullopt},
        {" /T0", OptionError::bad_time, 1, std::nullopt},
        {" /T", OptionError::bad_time, 1, std::nullopt},
        {" /TX5", OptionError::bad_time, 1, std::nullopt},
        {" /T3601", OptionError::bad_time, 1, std::nullopt},
        {" /T12345", OptionError::bad_time, 1, std::nullopt},
        {" /T1234,5", OptionError::bad_time, 1, std::nullopt},
        {" /T00001234", OptionError::none, 22458, std::nullopt},
        {" /T5 /T0", OptionError::none, 91, std::nullopt},  // only the first /T counts
        {" /KYN", OptionError::none, 1, 3},
        {" /KAB /KCD", OptionError::none, 1, 3},
        {" /T2 /K;", OptionError::none, 36, 7},
        {" /F", OptionError::refused, 1, std::nullopt},
        {" /n", OptionError::refused, 1, std::nullopt},
        {" /T5 /KYN /F", OptionError::refused, 1, 7},
        {" /T0 /F", OptionError::refused, 1, std::nullopt},  // /F is found before /T is read
        {" /KA/F", OptionError::refused, 1, 3},
    };
    for (const Case& c : cases) {
        const logo::Options o = logo::parse_options(c.line);
        EXPECT_EQ(o.error, c.error) << "'" << c.line << "' gave " << name(o.error);
        // In rows with an error the limit is a filler and is not compared. The list position is
        // compared either way, since a refused line can still carry one.
        if (c.error == OptionError::none) {
            EXPECT_EQ(o.wait_limit, c.wait_limit) << "'" << c.line << "'";
        }
        EXPECT_EQ(o.key_list_at, c.key_list_at) << "'" << c.line << "'";
    }
}

TEST(KeyList, EntriesSeparatorsAndBackslashes) {
    using E = logo::KeyEntry;
    struct Case {
        std::string list;
        std::vector<E> entries;
    };
    // Space, comma, slash, colon and tab separate entries and a semicolon ends the list. A
    // backslash marks the next character as an extended key, and one at the end makes no entry.
    // Order matters, because match_key answers with an entry's place.
    const std::vector<Case> cases = {
        {"YN", {{'Y', false}, {'N', false}}},
        {"\\1\\H", {{'1', true}, {'H', true}}},
        {";", {}},
        {"", {}},
        {"A B,C/D:E\tF;G", {{'A', false}, {'B', false}, {'C', false}, {'D', false}, {'E', false}, {'F', false}}},
        {"\\ A", {{'A', false}}},  // a separator cancels the backslash
        {"\\", {}},
        {"X\\;Y", {{'X', false}}},  // the list ends at the semicolon even after a backslash
        {"1\\1", {{'1', false}, {'1', true}}},
    };
    for (const Case& c : cases) EXPECT_EQ(logo::key_list(c.list, 0), c.entries) << "'" << c.list << "'";
    // Start 3 skips " /K", the same index parse_options reports for such a line.
    EXPECT_EQ(logo::key_list(" /KQ", 3), (std::vector<E>{{'Q', false}}));
}

TEST(ExtendedKeys, TableCharacters) {
    const std::string expected = "1234567890..HUP.L.R.EDN";  // codes 0x3B..0x51, '.' = none
    for (unsigned code = 0x30; code <= 0x60; ++code) {
        const auto c = logo::extended_key_character(static_cast<uint8_t>(code));
        // The loop runs past both ends of the table, so the range is tested before the table is
        // indexed. Inside it, 0x47 less 0x3B is 12, the H of Home.
        if (code < 0x3B || code > 0x51 || expected[code - 0x3B] == '.') {
            EXPECT_FALSE(c) << std::hex << code;
        } else {
            EXPECT_EQ(c, expected[code - 0x3B]) << std::hex << code;
        }
    }
}

TEST(MatchKey, NumberedEntriesDropsAndTheEmptyList) {
    const auto yn = logo::key_list("YN", 0);
    const auto fkeys = logo::key_list("\\1\\H", 0);
    // The same letter plain and extended, to show that the two kinds do not match each other.
    const auto mixed = logo::key_list("H\\H", 0);
    const std::vector<logo::KeyEntry> empty;
    struct Case {
        const char* what;
        const std::vector<logo::KeyEntry>* list;
        logo::ConsoleKey key;
        std::optional<uint8_t> result;
    };
    // A key is a character with code 0, or character 0 with an extended code. The result is 0 when
    // an empty list accepts a key, while nullopt means the key is dropped, so the two must stay
    // distinct. On the empty list 0x48 is accepted since the table gives it U, but 0x4C falls on a
    // dot and is dropped.
    const std::vector<Case> cases = {
        {"Y", &yn, {'Y', 0}, 1},
        {"y turned to upper case", &yn, {'y', 0}, 1},
        {"N", &yn, {'N', 0}, 2},
        {"X dropped", &yn, {'X', 0}, std::nullopt},
        {"F1 on a character list", &yn, {0, 0x3B}, std::nullopt},
        {"F1", &fkeys, {0, 0x3B}, 1},
        {"Home", &fkeys, {0, 0x47}, 2},
        {"the character 1 is not F1", &fkeys, {'1', 0}, std::nullopt},
        {"End", &fkeys, {0, 0x4F}, std::nullopt},
        {"h is the plain entry", &mixed, {'h', 0}, 1},
        {"Home is the extended entry", &mixed, {0, 0x47}, 2},
        {"empty list: any key", &empty, {'q', 0}, 0},
        {"empty list: an extended key", &empty, {0, 0x48}, 0},
        {"empty list: a key without a character is ignored", &empty, {0, 0x4C}, std::nullopt},
        {"Alt-X has no character", &empty, {0, 0x2D}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(logo::match_key(*c.list, c.key), c.result) << c.what;
}

}  // namespace
