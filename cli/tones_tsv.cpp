// tones export / import: a tone file's names and types as tab-separated text.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "cli/commands.h"
#include "cli/tool.h"
#include "tones/tones.h"

namespace cli {

namespace {

// The field without the zero bytes at its end; zero bytes inside stay as \x00.
std::string tsv_field(const tones::ToneText& text) {
    std::size_t length = tones::text_bytes;
    while (length > 0 && text[length - 1] == '\0') --length;
    return escaped(std::string_view(text.data(), length));
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Why the text cannot be a field; empty when it was decoded into text.
std::string from_tsv(const std::string& field, tones::ToneText& text) {
    text.fill('\0');
    std::size_t n = 0;
    for (std::size_t i = 0; i < field.size(); ++i) {
        char c = field[i];
        if (c == '\\') {
            if (i + 1 < field.size() && field[i + 1] == '\\') {
                ++i;
            } else if (i + 3 < field.size() && field[i + 1] == 'x' && hex_digit(field[i + 2]) >= 0 &&
                       hex_digit(field[i + 3]) >= 0) {
                c = static_cast<char>(16 * hex_digit(field[i + 2]) + hex_digit(field[i + 3]));
                i += 3;
            } else {
                return "a backslash that is neither \\\\ nor \\xHH";
            }
        }
        if (n == tones::text_bytes) return "more than " + std::to_string(tones::text_bytes) + " bytes";
        text[n++] = c;
    }
    return {};
}

// Why the bytes cannot be a tone file; empty when they can.
std::string not_a_tone_file(std::size_t size) {
    if (size == static_cast<std::size_t>(tones::file_bytes)) return {};
    return std::to_string(size) + " bytes, a tone file has " + std::to_string(tones::file_bytes);
}

std::vector<std::string> split(const std::string& line, char separator) {
    std::vector<std::string> parts(1);
    for (const char c : line) {
        if (c == separator) parts.emplace_back();
        else parts.back() += c;
    }
    return parts;
}

}  // namespace

int tones_export_command(const Arguments& a) {
    if (a.positional.size() != 1) throw UsageError("one tone file expected");
    const Output out = output_argument(a, "-o FILE.tsv");
    const std::string& path = a.positional[0];
    check_output(out, {{path, "the tone file read"}});
    const std::vector<uint8_t> bytes = read_file(path);
    if (const std::string why = not_a_tone_file(bytes.size()); !why.empty())
        throw Failure(input_name(path) + ": not a tone file (" + why + ")");
    tones::ToneTable names, types;
    tones::decode_body(std::span(bytes).subspan(static_cast<std::size_t>(tones::names_offset)), names, types);
    std::string text;
    for (int n = 0; n < tones::tone_count; ++n) {
        const auto i = static_cast<std::size_t>(n);
        text += std::to_string(n + 1) + "\t" + tsv_field(names[i]) + "\t" + tsv_field(types[i]) + "\n";
    }
    write_output(out, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    say_written(a, out, "the " + std::to_string(tones::tone_count) + " tones of " + input_name(path) + " written");
    return exit_done;
}

int tones_import_command(const Arguments& a) {
    if (a.positional.size() != 2) throw UsageError("a .tsv file and a tone file expected");
    const std::string& tsv_path = a.positional[0];
    const std::string& path = a.positional[1];
    require_file(path, "the tone file");
    const std::vector<uint8_t> tsv = read_file(tsv_path);
    const std::string tsv_name = input_name(tsv_path);

    tones::ToneTable names{}, types{};
    std::array<bool, tones::tone_count> given{};
    const std::vector<std::string> lines = split(std::string(tsv.begin(), tsv.end()), '\n');
    for (std::size_t l = 0; l < lines.size(); ++l) {
        std::string line = lines[l];
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const std::string where = tsv_name + ": line " + std::to_string(l + 1) + ": ";
        const std::vector<std::string> fields = split(line, '\t');
        if (fields.size() != 3) throw Failure(where + "number, name and type expected, separated by tabs");
        int n = 0;
        try {
            n = parse_number(fields[0], 1, tones::tone_count, "the tone number");
        } catch (const UsageError& e) {
            throw Failure(where + e.what());
        }
        const auto i = static_cast<std::size_t>(n - 1);
        if (given[i]) throw Failure(where + "tone " + fields[0] + " is given twice");
        given[i] = true;
        if (std::string why = from_tsv(fields[1], names[i]); !why.empty()) throw Failure(where + "name: " + why);
        if (std::string why = from_tsv(fields[2], types[i]); !why.empty()) throw Failure(where + "type: " + why);
    }
    for (std::size_t i = 0; i < given.size(); ++i)
        if (!given[i]) throw Failure(tsv_name + ": tone " + std::to_string(i + 1) + " is missing");

    // An existing tone file keeps its header, whatever it holds; a file of
    // another kind (a library) is not written over.
    std::vector<uint8_t> bytes(tones::created_header.begin(), tones::created_header.end());
    FileUpdate file(path);
    if (!file.created()) {
        const std::vector<uint8_t> old = file.read();
        if (const std::string why = not_a_tone_file(old.size()); !why.empty())
            throw Failure(path + ": not a tone file (" + why + ")");
        std::copy_n(old.begin(), bytes.size(), bytes.begin());
    }
    const auto body = tones::encode_body(names, types);
    bytes.insert(bytes.end(), body.begin(), body.end());
    file.replace(bytes);
    say_done(a, path, "the " + std::to_string(tones::tone_count) + " tones of " + tsv_name + " written");
    return exit_done;
}

}  // namespace cli
