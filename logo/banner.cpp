#include "logo/banner.h"

#include <string_view>

namespace logo {

namespace {

constexpr std::string_view first_line = "Quodal v. 1.10 logo     This logo will run only on EGA/VGA cards";
constexpr std::string_view second_line = "Title picture for the QDL55 editor.";
constexpr std::size_t blanks = 18;
constexpr uint8_t end_of_file = 0x1A;

constexpr std::array<uint8_t, 128> make_banner() {
    std::array<uint8_t, 128> b{};
    std::size_t at = 0;
    auto put = [&](char c) { b[at++] = static_cast<uint8_t>(c); };
    put('\r');
    for (char c : first_line) put(c);
    for (std::size_t i = 0; i < blanks; ++i) put(' ');
    put('\r');
    put('\n');
    for (char c : second_line) put(c);
    for (int i = 0; i < 2; ++i) {
        put('\r');
        put('\n');
    }
    b[at++] = end_of_file;
    return b;
}

static_assert(1 + first_line.size() + blanks + 2 + second_line.size() + 4 + 1 <= 128);

}  // namespace

// Kept in the program even though nothing reads it at run time.
[[gnu::used]] const std::array<uint8_t, 128> banner = make_banner();

}  // namespace logo
