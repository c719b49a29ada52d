// show: every field of one record, labelled and shown as on the editor's screen.
#include <cstdio>

#include "cli/commands.h"
#include "cli/tool.h"

namespace cli {

namespace {

// The screen's shade characters of code page 437, for a terminal.
std::string terminal_text(const std::string& shown) {
    std::string out;
    for (const char c : shown) {
        if (c == '\xB2') out += "\u2593";
        else if (c == '\xDB') out += "\u2588";
        else out += escaped(std::string(1, c));
    }
    return out;
}

// "Tone   -                    Type:" has room for the values between its words.
std::string squeezed(const char* label) {
    std::string out;
    for (const char* p = label; *p; ++p)
        if (*p != ' ' || (!out.empty() && out.back() != ' ')) out += *p;
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Pads to width characters on the terminal (UTF-8 continuation bytes take no room).
std::string padded(const std::string& text, std::size_t width) {
    std::size_t shown = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++shown;
    return shown >= width ? text : text + std::string(width - shown, ' ');
}

}  // namespace

std::string parameter_label(const timbre::Field& f) {
    std::string label = squeezed(f.label);
    if (f.position == timbre::pos::tone_card) label = "Tone (card)";
    if (f.position == timbre::pos::tone_number) label = "Tone (number)";
    if (f.shown == timbre::Shown::envelope) label = "Envelope " + label;
    return label;
}

int show_command(const Arguments& a) {
    if (a.positional.size() != 2) throw UsageError("a library and a record number expected");
    const std::string name = input_name(a.positional[0]);
    record_number(a.positional[1]);
    const Library lib = load_library(a.positional[0]);
    const std::size_t n = record_index(a.positional[0], a.positional[1], lib.records.size()) + 1;
    const library::LibraryRecord& r = lib.records[n - 1];

    std::printf("Record %zu of %s, entry name \"%s\"\n", n, name.c_str(), escaped(entry_name_text(r)).c_str());
    for (const timbre::Field& f : timbre::fields) {
        const std::string label = parameter_label(f);
        if (f.shown == timbre::Shown::name) {
            // A name's bytes are its characters, not the screen's shades.
            const std::string shown = escaped(timbre::field_text(f, r.data));
            std::string stored;
            for (int i = 0; i < 24; ++i) stored += (i ? " " : "") + std::to_string(r.data[static_cast<std::size_t>(i)]);
            std::printf(" 0-23  %-22s %s %s\n", label.c_str(), padded("\"" + shown + "\"", 16).c_str(), stored.c_str());
            continue;
        }
        const std::string shown = terminal_text(timbre::field_text(f, r.data));
        std::printf("%5d  %-22s %s %d\n", f.position, label.c_str(), padded(shown, 16).c_str(),
                    r.data[static_cast<std::size_t>(f.position)]);
    }
    return exit_done;
}

}  // namespace cli
