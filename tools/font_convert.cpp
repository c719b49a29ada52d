// Build-time tool: turns an 8 x 8 PSF console font (gzip'd, with a Unicode
// table) into the code page 437 glyph table of the platform library.
//
//   font_convert <font.psf.gz> <out.cpp>
//
// Glyphs are found by Unicode code point rather than by position, so any
// console font that covers code page 437 works, whatever its glyph order.

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Glyph = std::array<uint8_t, 8>;

// Code page 437 as the PC's character generator shows it: 0..31 and 127 are
// the graphic characters, not control codes. Code 0 has no character.
constexpr std::array<char32_t, 256> cp437_to_unicode = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 0x00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 0x08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 0x10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 0x18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 0x20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 0x28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 0x30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 0x38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 0x40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 0x48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 0x50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 0x58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 0x60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 0x68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 0x70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 0x78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 0x88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 0x90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 0x98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 0xA0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // 0xA8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 0xB0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // 0xB8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // 0xC8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 0xD0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // 0xD8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 0xE0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // 0xE8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 0xF0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // 0xF8
};

// Look-alikes that fonts often carry instead of the usual code point.
struct Alternate {
    int code;
    char32_t code_point;
};
constexpr std::array<Alternate, 2> alternates = {{
    {0x10, 0x25B6},  // stands in for U+25BA
    {0x11, 0x25C0},  // stands in for U+25C4
}};

// Codes the programs draw; a font without them is useless here.
bool is_required(int code) {
    return (code >= 0x20 && code <= 0x7E) || code == 25 || code == 175 || code == 178 || code == 219;
}

// Codes whose glyph is empty anyway, so a font lacking them costs nothing.
bool may_be_blank(int code) { return code == 0 || code == 32 || code == 255; }

struct Font {
    std::vector<Glyph> glyphs;
    std::map<char32_t, std::size_t> glyph_of;  // first glyph listing the code point
};

class GzFile {
public:
    explicit GzFile(const std::string& path) : file_(gzopen(path.c_str(), "rb")) {
        if (file_ == nullptr) throw std::runtime_error("cannot open " + path);
    }
    GzFile(const GzFile&) = delete;
    GzFile& operator=(const GzFile&) = delete;
    ~GzFile() { gzclose(file_); }

    std::vector<uint8_t> read_all(const std::string& path) {
        std::vector<uint8_t> data;
        std::array<uint8_t, 8192> chunk{};
        for (;;) {
            const int n = gzread(file_, chunk.data(), static_cast<unsigned>(chunk.size()));
            if (n < 0) {
                int err = 0;
                const char* message = gzerror(file_, &err);
                throw std::runtime_error("cannot read " + path + ": " + message);
            }
            if (n == 0) break;
            data.insert(data.end(), chunk.begin(), chunk.begin() + n);
        }
        return data;
    }

private:
    gzFile file_;
};

uint32_t read_le32(const std::vector<uint8_t>& data, std::size_t at) {
    return static_cast<uint32_t>(data[at]) | static_cast<uint32_t>(data[at + 1]) << 8 |
           static_cast<uint32_t>(data[at + 2]) << 16 | static_cast<uint32_t>(data[at + 3]) << 24;
}

std::vector<Glyph> read_glyphs(const std::vector<uint8_t>& data, std::size_t offset, std::size_t count) {
    if (offset > data.size() || (data.size() - offset) / 8 < count)
        throw std::runtime_error("font file is truncated (glyph bitmaps)");
    std::vector<Glyph> glyphs(count);
    for (std::size_t i = 0; i < count; ++i)
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(offset + i * 8), 8, glyphs[i].begin());
    return glyphs;
}

void add_mapping(Font& font, char32_t code_point, std::size_t glyph) {
    font.glyph_of.emplace(code_point, glyph);  // keeps an earlier glyph
}

// PSF1: 16-bit little-endian code points per glyph; 0xFFFE starts the
// multi-code-point sequences, 0xFFFF ends the glyph's entry.
Font parse_psf1(const std::vector<uint8_t>& data) {
    constexpr uint8_t mode_512 = 0x01;
    constexpr uint8_t mode_has_table = 0x02;
    constexpr uint8_t mode_has_sequences = 0x04;
    if (data.size() < 4) throw std::runtime_error("font file is truncated (header)");
    const uint8_t mode = data[2];
    const uint8_t charsize = data[3];
    if (charsize != 8)
        throw std::runtime_error("glyphs are 8 x " + std::to_string(charsize) + ", only 8 x 8 is supported");
    const std::size_t count = (mode & mode_512) != 0 ? 512 : 256;
    Font font;
    font.glyphs = read_glyphs(data, 4, count);
    if ((mode & (mode_has_table | mode_has_sequences)) == 0) throw std::runtime_error("font has no Unicode table");

    std::size_t at = 4 + count * 8;
    for (std::size_t glyph = 0; glyph < count; ++glyph) {
        bool in_sequences = false;
        for (;;) {
            if (at + 2 > data.size()) throw std::runtime_error("font file is truncated (Unicode table)");
            const char32_t value = static_cast<char32_t>(data[at] | data[at + 1] << 8);
            at += 2;
            if (value == 0xFFFF) break;
            if (value == 0xFFFE) in_sequences = true;
            else if (!in_sequences) add_mapping(font, value, glyph);
        }
    }
    return font;
}

// PSF2: UTF-8 code points per glyph; 0xFE starts the sequences, 0xFF ends
// the glyph's entry.
Font parse_psf2(const std::vector<uint8_t>& data) {
    constexpr std::size_t header_size = 32;
    constexpr uint32_t flag_has_table = 0x01;
    if (data.size() < header_size) throw std::runtime_error("font file is truncated (header)");
    const uint32_t header_length = read_le32(data, 8);
    const uint32_t flags = read_le32(data, 12);
    const uint32_t count = read_le32(data, 16);
    const uint32_t charsize = read_le32(data, 20);
    const uint32_t height = read_le32(data, 24);
    const uint32_t width = read_le32(data, 28);
    if (width != 8 || height != 8 || charsize != 8)
        throw std::runtime_error("glyphs are " + std::to_string(width) + " x " + std::to_string(height) +
                                 ", only 8 x 8 is supported");
    if (header_length < header_size || count == 0 || count > 0x10000) throw std::runtime_error("malformed PSF2 header");
    Font font;
    font.glyphs = read_glyphs(data, header_length, count);
    if ((flags & flag_has_table) == 0) throw std::runtime_error("font has no Unicode table");

    std::size_t at = header_length + std::size_t{count} * 8;
    auto next_byte = [&]() -> uint8_t {
        if (at >= data.size()) throw std::runtime_error("font file is truncated (Unicode table)");
        return data[at++];
    };
    for (std::size_t glyph = 0; glyph < count; ++glyph) {
        bool in_sequences = false;
        for (;;) {
            const uint8_t lead = next_byte();
            if (lead == 0xFF) break;
            if (lead == 0xFE) {
                in_sequences = true;
                continue;
            }
            int extra = 0;
            char32_t value = 0;
            if (lead < 0x80) {
                value = lead;
            } else if ((lead & 0xE0) == 0xC0) {
                value = lead & 0x1Fu;
                extra = 1;
            } else if ((lead & 0xF0) == 0xE0) {
                value = lead & 0x0Fu;
                extra = 2;
            } else if ((lead & 0xF8) == 0xF0) {
                value = lead & 0x07u;
                extra = 3;
            } else {
                throw std::runtime_error("bad UTF-8 in Unicode table");
            }
            for (int i = 0; i < extra; ++i) {
                const uint8_t cont = next_byte();
                if ((cont & 0xC0) != 0x80) throw std::runtime_error("bad UTF-8 in Unicode table");
                value = value << 6 | (cont & 0x3Fu);
            }
            if (!in_sequences) add_mapping(font, value, glyph);
        }
    }
    return font;
}

Font load_font(const std::string& path) {
    GzFile file(path);
    const std::vector<uint8_t> data = file.read_all(path);
    if (data.size() >= 2 && data[0] == 0x36 && data[1] == 0x04) return parse_psf1(data);
    if (data.size() >= 4 && data[0] == 0x72 && data[1] == 0xB5 && data[2] == 0x4A && data[3] == 0x86)
        return parse_psf2(data);
    throw std::runtime_error(path + " is not a PSF font");
}

std::string hex(unsigned value, int digits) {
    std::ostringstream out;
    out << std::uppercase << std::hex;
    out.width(digits);
    out.fill('0');
    out << value;
    return out.str();
}

std::string base_name(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string render(const std::string& source, const std::array<Glyph, 256>& table) {
    std::ostringstream out;
    out << "// Generated by tools/font_convert from " << base_name(source) << "; do not edit.\n"
        << "// Source font: " << base_name(source) << " (Debian package console-setup-linux), public domain:\n"
        << "// \"All console fonts are public domain by nature.\"\n\n"
        << "#include \"platform/video/font8x8.h\"\n\n"
        << "namespace platform {\n\n"
        << "const std::array<std::array<uint8_t, 8>, 256> cp437_font = {{\n";
    for (std::size_t code = 0; code < table.size(); ++code) {
        out << "    {{";
        for (std::size_t row = 0; row < 8; ++row) out << (row == 0 ? "" : ", ") << "0x" << hex(table[code][row], 2);
        out << "}},  // 0x" << hex(static_cast<unsigned>(code), 2) << " U+"
            << hex(static_cast<unsigned>(cp437_to_unicode[code]), 4) << '\n';
    }
    out << "}};\n\n}  // namespace platform\n";
    return out.str();
}

int run(const std::string& font_path, const std::string& out_path) {
    const Font font = load_font(font_path);

    std::array<Glyph, 256> table{};
    std::vector<int> missing_required;
    std::vector<int> missing_other;
    for (int code = 1; code < 256; ++code) {
        auto found = font.glyph_of.find(cp437_to_unicode[static_cast<std::size_t>(code)]);
        for (const Alternate& alternate : alternates)
            if (found == font.glyph_of.end() && alternate.code == code)
                found = font.glyph_of.find(alternate.code_point);
        if (found != font.glyph_of.end()) {
            table[static_cast<std::size_t>(code)] = font.glyphs[found->second];
        } else if (is_required(code)) {
            missing_required.push_back(code);
        } else if (!may_be_blank(code)) {
            missing_other.push_back(code);
        }
    }

    auto describe = [](const std::vector<int>& codes) {
        std::string text;
        for (const int code : codes)
            text += (text.empty() ? "" : ", ") + std::to_string(code) + " (U+" +
                    hex(static_cast<unsigned>(cp437_to_unicode[static_cast<std::size_t>(code)]), 4) + ")";
        return text;
    };
    if (!missing_required.empty()) {
        std::cerr << "font_convert: " << font_path << " lacks code page 437 code(s) " << describe(missing_required)
                  << "\n";
        return 1;
    }
    // A fact about the font, not a fault: the editor draws none of these.
    if (!missing_other.empty())
        std::cerr << "font_convert: note: " << font_path << " lacks code page 437 code(s) " << describe(missing_other)
                  << "; drawn blank, the editor uses none of them\n";

    const std::string text = render(font_path, table);
    std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::remove(out_path.c_str());  // no half-written source for the next build
        std::cerr << "font_convert: cannot write " << out_path << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: font_convert <font.psf.gz> <out.cpp>\n";
        return 2;
    }
    try {
        return run(argv[1], argv[2]);
    } catch (const std::exception& error) {
        std::cerr << "font_convert: " << error.what() << "\n";
        return 1;
    }
}
