// The tone file's layout as bytes, and its name. Kept free of the screen and
// the file services so that the build's tone file generator can use it alone.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tones/tone_format.h"

namespace tones {

namespace {

// What the line input stores for a text typed without corrections.
ToneText typed_text(const char* typed) {
    ToneText text{};
    std::fill_n(text.begin(), 10, ' ');
    const std::size_t length = std::min(std::strlen(typed), text_bytes);
    for (std::size_t i = 0; i < length; ++i) {
        const char c = typed[i];
        text[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return text;
}

}  // namespace

std::array<uint8_t, body_bytes> encode_body(const ToneTable& names, const ToneTable& types) {
    std::array<uint8_t, body_bytes> body{};
    auto out = body.begin();
    for (const ToneTable* table : {&names, &types})
        for (const ToneText& text : *table) out = std::copy_n(text.begin(), text_bytes, out);
    return body;
}

void decode_body(std::span<const uint8_t> body, ToneTable& names, ToneTable& types) {
    std::size_t at = 0;
    for (ToneTable* table : {&names, &types}) {
        for (ToneText& text : *table) {
            text.fill('\0');
            if (at < body.size()) std::copy_n(body.data() + at, std::min(text_bytes, body.size() - at), text.begin());
            at += text_bytes;
        }
    }
}

void neutral_tables(ToneTable& names, ToneTable& types) {
    for (int n = 1; n <= tone_count; ++n) {
        char name[text_bytes + 1];
        std::snprintf(name, sizeof name, "TONE %d", n);
        names[static_cast<std::size_t>(n - 1)] = typed_text(name);
        types[static_cast<std::size_t>(n - 1)] = typed_text("INTERNAL");
    }
}

std::array<char, 10> tone_file_name(char card) {
    std::array<char, 10> name{};
    const char text[2] = {card, '\0'};
    std::snprintf(name.data(), name.size(), "tone%s.dat", text);
    return name;
}

}  // namespace tones
