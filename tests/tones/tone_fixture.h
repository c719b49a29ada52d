// What the tone tests share: clean tone tables for each test, and tone files
// whose every name and type can be told apart.
#pragma once

#include <cstdio>
#include <string>

#include "tests/support/editor_fixture.h"
#include "tests/support/harness.h"
#include "tones/tones.h"

namespace test {

// The tone tables start as at program start, as every state does (EditorFixture).
class ToneFixture : public EditorFixture {};

// 12 bytes of text and the terminating zero, as a table entry holds them.
inline tones::ToneText entry(const std::string& twelve) {
    tones::ToneText text{};
    twelve.copy(text.data(), tones::text_bytes);
    return text;
}

// Tone n's name and type in a distinct file: 12 characters, none of them NUL.
inline std::string distinct_name(char tag, int n) {
    char text[16];
    std::snprintf(text, sizeof text, "%c-NAME-%03d..", tag, n);
    return text;
}
inline std::string distinct_type(char tag, int n) {
    char text[16];
    std::snprintf(text, sizeof text, "%c-TYPE-%03d..", tag, n);
    return text;
}

// A complete 3079-byte tone file with a header that is not the one we create.
inline std::string distinct_tone_file(char tag) {
    std::string file = "HEADER";
    file += tag;
    for (int n = 1; n <= tones::tone_count; ++n) file += distinct_name(tag, n);
    for (int n = 1; n <= tones::tone_count; ++n) file += distinct_type(tag, n);
    return file;
}

// Where tone n's name and type lie in a tone file.
constexpr std::size_t name_at(int n) { return static_cast<std::size_t>(7 + 12 * (n - 1)); }
constexpr std::size_t type_at(int n) { return static_cast<std::size_t>(1543 + 12 * (n - 1)); }

}  // namespace test
