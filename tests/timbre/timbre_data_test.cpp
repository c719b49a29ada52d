#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "timbre/timbre_data.h"
#include "tones/tone_format.h"

namespace {

using timbre::Field;
using timbre::TimbreData;

TEST(TimbreName, CodesLowNibbleFirstAndDecodesBack) {
    TimbreData block;
    timbre::encode_timbre_name(block, "AB          ");
    const uint8_t expected_start[4] = {1, 4, 2, 4};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(block[i], expected_start[i]) << "position " << i;
    for (std::size_t i = 4; i < 24; i += 2) {
        EXPECT_EQ(block[i], 0) << "position " << i;
        EXPECT_EQ(block[i + 1], 2) << "position " << i + 1;
    }
    EXPECT_STREQ(timbre::decode_timbre_name(block).data(), "AB          ");
}

TEST(TimbreName, AsTypedIsPaddedWithBlanksAndCutAtTwelve) {
    const struct {
        const char* typed;
        const char* stored;
    } cases[] = {{"", "            "}, {"AB", "AB          "}, {"ABCDEFGHIJKLMN", "ABCDEFGHIJKL"}};
    for (const auto& c : cases) {
        TimbreData block;
        timbre::set_timbre_name(block, c.typed);
        EXPECT_STREQ(timbre::decode_timbre_name(block).data(), c.stored) << '"' << c.typed << '"';
    }
}

TEST(TimbreName, EndsAtTheFirstNulAndIsNotMasked) {
    TimbreData block;
    EXPECT_STREQ(timbre::decode_timbre_name(block).data(), "");
    timbre::encode_timbre_name(block, "ORG\0AN      ");
    EXPECT_STREQ(timbre::decode_timbre_name(block).data(), "ORG");
    EXPECT_EQ(block[8], 'A' & 15);  // the characters behind the NUL are still coded

    // Stored bytes above 15 are not masked before they are combined.
    TimbreData odd;
    odd[0] = 0x21;  // 16 * 4 + 0x21 = 0x61, 'a'
    odd[1] = 4;
    EXPECT_EQ(timbre::decode_timbre_name(odd)[0], 'a');
}

struct Shown {
    int position;
    uint8_t value;
    std::string text;
};

TEST(FieldText, ShowsEachFieldByItsRule) {
    const Shown cases[] = {
        {timbre::pos::tone_card, 0, "I"},
        {timbre::pos::tone_card, 9, "9"},
        {timbre::pos::tone_number, 0, "  1"},
        {timbre::pos::tone_number, 127, "128"},
        {timbre::pos::level, 5, "  5"},
        {timbre::pos::velocity_sens, 15, "  7"},
        {timbre::pos::velocity_sens, 0, " -8"},
        {timbre::pos::pitch_coarse, 8, "-24"},
        {timbre::pos::pitch_coarse, 56, " 24"},
        {timbre::pos::pitch_fine, 0, "-64"},
        {timbre::pos::bender_lower, 0, "-36"},
        {timbre::pos::bender_lower, 13, " -1"},
        {timbre::pos::bender_lower, 14, "  0"},
        {timbre::pos::bender_lower, 15, "  0"},
        {timbre::pos::bender_lower, 16, "???"},
        {timbre::pos::pitch_channel_after, 14, "  0"},
        {timbre::pos::pitch_channel_after, 15, "  1"},
        {timbre::pos::auto_bend_depth, 26, " 12"},
        {timbre::pos::pitch_poly_after, 27, " 12"},
        {timbre::pos::pitch_poly_after, 28, "???"},
        {timbre::pos::vibrato_waveform, 0, "Triangular"},
        {timbre::pos::vibrato_waveform, 10, "Random4"},
        {timbre::pos::vibrato_waveform, 11, "???"},
        {timbre::pos::vibrato_rate, 2, std::string(16, ' ')},
        {timbre::pos::vibrato_rate, 3, "\xB2" + std::string(15, ' ')},
        {timbre::pos::vibrato_rate, 63, std::string(16, '\xB2')},
        {timbre::pos::vibrato_depth, 0, "\xB2" + std::string(15, ' ')},
        {timbre::pos::vibrato_depth, 15, std::string(16, '\xB2')},
        {timbre::pos::vibrato_depth, 16, std::string(16, '\xDB')},  // overlong: full blocks
        {timbre::pos::vibrato_rate, 255, std::string(16, '\xDB')},
    };
    for (const Shown& c : cases) {
        TimbreData block;
        block[static_cast<std::size_t>(c.position)] = c.value;
        EXPECT_EQ(timbre::field_text(timbre::field_at(c.position), block), c.text)
            << "position " << c.position << " value " << int(c.value);
    }
}

TEST(FieldText, PanelWritesTheToneNumberFromTheLeft) {
    TimbreData block;
    EXPECT_EQ(timbre::field_text(timbre::field_at(timbre::pos::tone_number), block, timbre::Layout::panel), "1");
}

TEST(ToneFileName, NamesTheCardsFile) {
    // The card character is 48 + the card byte.
    EXPECT_STREQ(tones::tone_file_name(48 + 0).data(), "tone0.dat");
    EXPECT_STREQ(tones::tone_file_name(48 + 9).data(), "tone9.dat");
    EXPECT_STREQ(tones::tone_file_name(48 + 17).data(), "toneA.dat");
}

TEST(FieldTable, CoversEveryByteOnceWithTheModulesLimits) {
    int covered[50] = {};
    for (const Field& f : timbre::fields) {
        const int width = f.shown == timbre::Shown::name ? 24 : 1;
        for (int i = 0; i < width; ++i) ++covered[f.position + i];
        EXPECT_LE(f.min, f.max) << f.name;
    }
    for (int i = 0; i < 50; ++i) EXPECT_EQ(covered[i], 1) << "position " << i;
    EXPECT_EQ(timbre::field_at(timbre::pos::pitch_fine).min, 14);
    EXPECT_EQ(timbre::field_at(timbre::pos::pitch_fine).max, 114);
    EXPECT_EQ(timbre::field_at(timbre::pos::bender_upper).max, 12);
    EXPECT_EQ(timbre::field_at(timbre::pos::vibrato_rate).max, 63);
}

}  // namespace
