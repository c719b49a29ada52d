// Draws the logo's title picture and writes it, packed into a picture block,
// as a C++ source file: make_title_picture OUTPUT.cpp
#include <cstdio>
#include <fstream>

#include "logo/title_art.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_title_picture OUTPUT.cpp\n");
        return 2;
    }
    const std::vector<uint8_t> block = logo::build_picture_block(logo::draw_title_art());
    std::ofstream out(argv[1], std::ios::binary);
    out << "// Made by make_title_picture from logo/title_art.cpp; do not edit.\n"
           "#include <array>\n#include <cstdint>\n#include <span>\n\n"
           "#include \"logo/logo_program.h\"\n\n"
           "namespace logo {\n\nnamespace {\n\n"
           "constexpr std::array<uint8_t, "
        << block.size() << "> block = {\n";
    for (std::size_t i = 0; i < block.size(); ++i) {
        char text[8];
        std::snprintf(text, sizeof text, "0x%02X,", block[i]);
        out << (i % 16 == 0 ? "    " : " ") << text << (i % 16 == 15 || i + 1 == block.size() ? "\n" : "");
    }
    out << "};\n\n}  // namespace\n\n"
           "std::span<const uint8_t> title_picture() { return block; }\n\n"
           "}  // namespace logo\n";
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_title_picture: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
