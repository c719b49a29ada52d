// Build-time tool: writes the work folder's tone file for the internal tones,
// with placeholder names that users replace with Edit tone file.
//
//   make_tone_file <out.dat>

#include <cstdio>
#include <fstream>

#include "tones/tone_format.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_tone_file <out.dat>\n", stderr);
        return 2;
    }
    tones::ToneTable names{}, types{};
    tones::neutral_tables(names, types);
    const auto body = tones::encode_body(names, types);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(tones::created_header.data()), tones::created_header.size());
    out.write(reinterpret_cast<const char*>(body.data()), body.size());
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_tone_file: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
