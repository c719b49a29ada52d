// read, send, backup, play and drift: the module's parts through the MIDI interface.
#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include "cli/commands.h"
#include "cli/module_history.h"
#include "cli/module_link.h"
#include "cli/syx.h"
#include "cli/tool.h"

namespace cli {

int read_command(const Arguments& a) {
    if (a.positional.size() != 1) throw UsageError("one part expected");
    const int part = parse_part(a.positional[0]);
    const Output out = output_argument(a, "-o FILE.syx");
    // Before the module is asked: the answer would have nowhere to go.
    check_output(out);

    ModuleLink link;
    const std::array<timbre::TimbreData, 1> timbre = {link.read(part)};
    write_output(out, syx_bytes(timbre, part));
    say_written(a, out, "the timbre of part " + std::to_string(part) + " written");
    return exit_done;
}

namespace {

constexpr int parts = 6;
// Between two data sets: a module of the time takes each whole-timbre data set
// into a small input buffer and writes it to the part's memory before it
// looks at the next; the 60 bytes take 19 ms on the cable, this gives it more
// than twice that again. The six parts cost 0.3 s more.
constexpr int default_gap_ms = 50;

std::string part_text(int part) { return "part " + std::to_string(part); }

std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && text[start] == ' ') ++start;
    return text.substr(start);
}

// The timbre's own name, as list shows it: "BRASS 1".
std::string timbre_name_shown(const timbre::TimbreData& data) { return escaped(trimmed(timbre_name_text(data))); }

// A field's value as show gives it, but the byte for bars and envelope
// points (whose screen is shade, not a number).
std::string value_text(const timbre::Field& f, const timbre::TimbreData& data) {
    switch (f.shown) {
    case timbre::Shown::name: return "\"" + timbre_name_shown(data) + "\"";
    case timbre::Shown::bar:
    case timbre::Shown::envelope: return std::to_string(data[static_cast<std::size_t>(f.position)]);
    default: return escaped(trimmed(timbre::field_text(f, data)));
    }
}

std::string field_name(const timbre::Field& f) {
    std::string label = parameter_label(f);
    while (!label.empty() && (label.back() == ':' || label.back() == ' ')) label.pop_back();
    return label;
}

// "Timbre Level 80 → 70, Rise Time 3 → 4" for the parameters that differ
// from before to after, in the screen's order; empty when none does.
std::string changes(const timbre::TimbreData& before, const timbre::TimbreData& after) {
    std::string text;
    for (const timbre::Field& f : timbre::fields) {
        const std::string was = value_text(f, before), now = value_text(f, after);
        bool differs = was != now;
        if (f.shown == timbre::Shown::name)
            for (int i = 0; i < 24; ++i)
                differs |= before[static_cast<std::size_t>(i)] != after[static_cast<std::size_t>(i)];
        else differs |= before[static_cast<std::size_t>(f.position)] != after[static_cast<std::size_t>(f.position)];
        if (differs) text += (text.empty() ? "" : ", ") + field_name(f) + " " + was + " \u2192 " + now;
    }
    // Every byte belongs to a field; this only guards a table that would change.
    if (text.empty() && before.bytes != after.bytes)
        for (std::size_t i = 0; i < before.bytes.size(); ++i)
            if (before[i] != after[i])
                text += (text.empty() ? "byte " : ", byte ") + std::to_string(i) + " " + std::to_string(before[i]) +
                        " \u2192 " + std::to_string(after[i]);
    return text;
}

std::string byte_differences(const timbre::TimbreData& sent, const timbre::TimbreData& back) {
    std::string differences;
    for (std::size_t i = 0; i < sent.bytes.size(); ++i)
        if (back[i] != sent[i])
            differences += " " + std::to_string(i) + " (" + std::to_string(sent[i]) + " sent, " +
                           std::to_string(back[i]) + " read)";
    return differences;
}

// The timbre of a .syx file of one message.
timbre::TimbreData timbre_of_syx(const std::string& path) {
    const SyxContents contents = read_syx_file(path, 1);
    report_problems(input_name(path), contents, "");
    if (contents.problem_count > 0) throw Failure(input_name(path) + ": not sent");
    if (contents.timbre_count != 1)
        throw Failure(input_name(path) + ": holds " + std::to_string(contents.timbre_count) +
                      " timbres; send takes one");
    return contents.timbres[0].data;
}

std::string record_text(std::size_t index, const library::LibraryRecord& r) {
    return "record " + std::to_string(index + 1) + " (" + escaped(trimmed(entry_name_text(r))) + ")";
}

// LIB [FIRST]: a wrong command line before the library is read.
void check_six_operands(const Arguments& a) {
    if (a.positional.empty() || a.positional.size() > 2)
        throw UsageError("a library and at most a first record expected");
    if (a.positional.size() == 2) record_number(a.positional[1]);
}

// The six records from FIRST (by default the last six, which backup appended).
std::size_t first_of_six(const std::string& path, const Library& lib, const Arguments& a, std::size_t operand) {
    const std::size_t count = lib.records.size();
    std::size_t first = 0;
    if (a.positional.size() > operand) first = record_index(path, a.positional[operand], count);
    else if (count >= parts) first = count - parts;
    else throw Failure(path + ": " + count_of(count, "record", "records") + "; six are needed, one a part");
    if (first + parts > count)
        throw Failure(path + ": records " + std::to_string(first + 1) + " to " + std::to_string(first + parts) +
                      " needed, but it has " + std::to_string(count));
    return first;
}

std::array<timbre::TimbreData, parts> read_six(ModuleLink& link) {
    std::array<timbre::TimbreData, parts> six;
    for (int p = 1; p <= parts; ++p) six[static_cast<std::size_t>(p - 1)] = link.read(p);
    return six;
}

void send_six(ModuleLink& link, const std::array<timbre::TimbreData, parts>& six, std::chrono::milliseconds gap) {
    for (int p = 1; p <= parts; ++p) {
        link.send(p, six[static_cast<std::size_t>(p - 1)]);
        link.wait_after_sending(gap);
    }
}

// Per part, what it would take (--dry-run) or how it drifted: "part 2: same".
bool print_comparison(const std::array<timbre::TimbreData, parts>& from,
                      const std::array<timbre::TimbreData, parts>& to) {
    bool any = false;
    for (std::size_t k = 0; k < parts; ++k) {
        const std::string c = changes(from[k], to[k]);
        any |= !c.empty();
        std::printf("part %zu: %s\n", k + 1, c.empty() ? "same" : c.c_str());
    }
    return any;
}

std::chrono::milliseconds gap_of(const Arguments& a) {
    const std::string* g = a.value("--gap");
    return std::chrono::milliseconds(g ? parse_number(*g, 0, 10000, "--gap") : default_gap_ms);
}

// Six timbres for parts 1 to 6 and how to name them: of "PARTS.tmb",
// "records 1 to 6", part 2's "record 2 (BRASS)".
struct SetToSend {
    std::chrono::milliseconds gap{default_gap_ms};
    std::string source;
    std::string what;
    std::array<timbre::TimbreData, parts> wanted;
    std::array<std::string, parts> labels;
};

// Reads the six parts (recorded in the store as the module's version), sends
// the set and reads it back; a part that did not take it sends all six back.
int send_set(const Arguments& a, const SetToSend& set) {
    ModuleLink link;
    std::array<timbre::TimbreData, parts> before;
    try {
        before = read_six(link);
    } catch (const Failure& e) {
        throw Failure(set.source + ": nothing sent: " + e.what());
    }
    if (a.flag("--dry-run")) {
        std::printf("Parts 1 to 6 and %s of %s that would replace them (part \u2192 record):\n", set.what.c_str(),
                    set.source.c_str());
        print_comparison(before, set.wanted);
        return exit_done;
    }
    // What the send replaces, before anything of it is sent.
    {
        std::vector<library::LibraryRecord> found;
        for (const timbre::TimbreData& t : before) found.push_back(record_named_from_timbre(t));
        record_module_parts(library_bytes(found));
    }
    send_six(link, set.wanted, set.gap);
    std::string wrong;
    for (int p = 1; p <= parts; ++p) {
        const std::size_t k = static_cast<std::size_t>(p - 1);
        const std::optional<timbre::TimbreData> back = link.try_read(p);
        if (!back) wrong += "; " + part_text(p) + " did not answer";
        else if (back->bytes != set.wanted[k].bytes)
            wrong += "; " + part_text(p) + " did not take " + set.labels[k] + ": " + changes(set.wanted[k], *back) +
                     " (sent \u2192 read)";
    }
    if (wrong.empty()) {
        say_done(a, set.source, set.what + " sent to parts 1 to 6 and read back the same");
        return exit_done;
    }
    std::fprintf(stderr, "%s: %s: %s\n", program, set.source.c_str(), wrong.substr(2).c_str());
    // All six go back, so the module holds one whole set, not a mixture.
    send_six(link, before, set.gap);
    for (int p = 1; p <= parts; ++p) {
        const std::size_t k = static_cast<std::size_t>(p - 1);
        const std::optional<timbre::TimbreData> back = link.try_read(p);
        std::fprintf(stderr, "%s: %s: ", program, part_text(p).c_str());
        if (!back) std::fprintf(stderr, "no answer: what it holds is not known\n");
        else if (back->bytes == before[k].bytes)
            std::fprintf(stderr, "holds \"%s\" again, as before the send\n", timbre_name_shown(*back).c_str());
        else
            std::fprintf(stderr, "holds \"%s\", not what it held before: %s (before \u2192 now)\n",
                         timbre_name_shown(*back).c_str(), changes(before[k], *back).c_str());
    }
    throw Failure(set.source + ": " + set.what + " not taken: the parts as read before were sent back");
}

int send_all(const Arguments& a) {
    check_six_operands(a);
    const std::string& path = a.positional[0];
    SetToSend set;
    set.gap = gap_of(a);
    const Library lib = load_library(path);
    const std::size_t first = first_of_six(path, lib, a, 1);
    set.source = input_name(path);
    set.what = "records " + std::to_string(first + 1) + " to " + std::to_string(first + parts);
    for (std::size_t k = 0; k < parts; ++k) {
        set.wanted[k] = lib.records[first + k].data;
        set.labels[k] = record_text(first + k, lib.records[first + k]);
    }
    return send_set(a, set);
}

// send --module VERSION: the six parts as a send found them, back.
int send_module_version(const Arguments& a) {
    if (a.positional.size() != 1) throw UsageError("a version expected with --module");
    parse_number(a.positional[0], 1, 1 << 30, "the version");
    SetToSend set;
    set.gap = gap_of(a);
    const ModuleVersion v = module_version(a.positional[0]);
    set.source = "the module";
    set.what = "version " + std::to_string(v.number);
    const Library lib = library_from_bytes(set.source + " " + set.what, v.content);
    if (lib.records.size() != parts)
        throw Failure(set.source + " " + set.what + ": " + count_of(lib.records.size(), "record", "records") +
                      ", not one a part");
    for (std::size_t k = 0; k < parts; ++k) {
        set.wanted[k] = lib.records[k].data;
        set.labels[k] = record_text(k, lib.records[k]) + " of " + set.what;
    }
    return send_set(a, set);
}

}  // namespace

int send_command(const Arguments& a) {
    if (a.flag("--all") && a.flag("--module")) throw UsageError("--all or --module, not both");
    if (a.flag("--all")) return send_all(a);
    if (a.flag("--module")) return send_module_version(a);
    if (a.flag("--dry-run") || a.value("--gap")) throw UsageError("--dry-run and --gap go with --all or --module");
    if (a.positional.size() != 2 && a.positional.size() != 3)
        throw UsageError("a .syx file and a part, or a library, a record and a part, expected");
    const std::string& path = a.positional[0];
    const bool from_library = a.positional.size() == 3;
    if (from_library) record_number(a.positional[1]);
    const int part = parse_part(a.positional.back());

    timbre::TimbreData data;
    std::string what_sent;
    if (from_library) {
        const Library lib = load_library(path);
        const std::size_t k = record_index(path, a.positional[1], lib.records.size());
        data = lib.records[k].data;
        what_sent = record_text(k, lib.records[k]) + " of " + input_name(path);
    } else {
        data = timbre_of_syx(path);
        what_sent = "the timbre of " + input_name(path);
    }

    ModuleLink link;
    link.send(part, data);
    const std::string what = part_text(part);
    const std::string done = what_sent + " sent";
    if (!a.flag("--verify")) {
        say_done(a, what, done);
        return exit_done;
    }
    const timbre::TimbreData back = link.read(part);
    const std::string differences = byte_differences(data, back);
    if (!differences.empty())
        throw Failure(part_text(part) + " differs from " + (from_library ? what_sent : input_name(path)) + " at byte" +
                      differences);
    say_done(a, what, done + " and read back the same");
    return exit_done;
}

int play_command(const Arguments& a) {
    if (!a.positional.empty()) throw UsageError("no operands expected");
    const auto option = [&](const char* name, int fallback, int first, int last) {
        const std::string* v = a.value(name);
        return v ? parse_number(*v, first, last, name) : fallback;
    };
    const int channel = option("--channel", 1, 1, 16);
    const int note = option("--note", 60, 0, 127);
    const int velocity = option("--velocity", 100, 1, 127);
    const int length_ms = option("--length", 500, 0, 60000);
    const auto status = [&](uint8_t kind) { return static_cast<uint8_t>(kind | (channel - 1)); };
    // Note off with the release velocity of a keyboard that senses none.
    const uint8_t on[] = {status(0x90), static_cast<uint8_t>(note), static_cast<uint8_t>(velocity)};
    const uint8_t off[] = {status(0x80), static_cast<uint8_t>(note), 0x40};

    ModuleLink link;
    link.send_bytes(on);
    link.wait_after_sending(std::chrono::milliseconds(length_ms));
    link.send_bytes(off);
    say_done(a, "channel " + std::to_string(channel),
             "note " + std::to_string(note) + " played at velocity " + std::to_string(velocity) + " for " +
                 std::to_string(length_ms) + " ms");
    return exit_done;
}

int drift_command(const Arguments& a) {
    check_six_operands(a);
    const std::string& path = a.positional[0];
    const Library lib = load_library(path);
    const std::size_t first = first_of_six(path, lib, a, 1);
    std::array<timbre::TimbreData, parts> kept;
    for (std::size_t k = 0; k < parts; ++k) kept[k] = lib.records[first + k].data;
    std::array<timbre::TimbreData, parts> now;
    {
        ModuleLink link;
        now = read_six(link);
    }
    std::printf("Parts 1 to 6 against records %zu to %zu of %s (record \u2192 part):\n", first + 1, first + parts,
                input_name(path).c_str());
    return print_comparison(kept, now) ? exit_failed : exit_done;
}

int backup_command(const Arguments& a) {
    if (a.positional.size() != 1) throw UsageError("one library expected");
    const std::string& path = a.positional[0];
    require_file(path, "the library");
    // A library that cannot be added to is found out before the module is asked.
    check_room(path, load_library_or_empty(path), parts);

    std::vector<library::LibraryRecord> added;
    {
        ModuleLink link;
        for (int part = 1; part <= parts; ++part) added.push_back(record_named_from_timbre(link.read(part)));
    }
    // Read again under the lock: another program may have added records while
    // the module answered.
    FileUpdate file(path);
    append_records(file, library_from_bytes(path, file.read()), added);
    say_done(a, path, count_of(added.size(), "timbre", "timbres") + " added from parts 1 to " + std::to_string(parts));
    return exit_done;
}

}  // namespace cli
