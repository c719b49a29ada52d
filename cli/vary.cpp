// vary and blend: new timbres made from the records of a library, written as
// a library of their own.
#include <array>
#include <charconv>
#include <cstdio>
#include <sstream>

#include "cli/commands.h"
#include "cli/tool.h"
#include "cli/variation.h"

namespace cli {

namespace {

using timbre::Box;
using timbre::Field;

constexpr int max_amount_percent = 100;
constexpr uint64_t default_seed = 1;

// The boxes whose fields change: the name, the card and the tone stay, since
// a neighbouring tone is another sound, not a variation of this one.
struct Boxes {
    bool level = true, pitch = true, vibrato = true, envelope = true;
    bool has(Box box) const {
        switch (box) {
        case Box::level: return level;
        case Box::pitch: return pitch;
        case Box::vibrato: return vibrato;
        case Box::envelope: return envelope;
        case Box::name_tone: return false;
        }
        return false;
    }
};

Boxes parse_boxes(const std::string& list) {
    Boxes boxes{false, false, false, false};
    std::stringstream words(list);
    for (std::string word; std::getline(words, word, ',');) {
        if (word == "level") boxes.level = true;
        else if (word == "pitch") boxes.pitch = true;
        else if (word == "vibrato") boxes.vibrato = true;
        else if (word == "envelope") boxes.envelope = true;
        else throw UsageError("--only takes level, pitch, vibrato and envelope, not \"" + word + "\"");
    }
    if (!boxes.level && !boxes.pitch && !boxes.vibrato && !boxes.envelope)
        throw UsageError("--only needs at least one box");
    return boxes;
}

uint64_t parse_seed(const std::string& text) {
    uint64_t seed = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, seed);
    if (text.empty() || error != std::errc() || at != end)
        throw UsageError("the seed must be a number from 0 to " + std::to_string(UINT64_MAX) + ", not \"" + text +
                         "\"");
    return seed;
}

// The fields in the order of their bytes: the order of the draws.
std::vector<const Field*> changed_fields(const Boxes& boxes) {
    std::vector<const Field*> chosen;
    for (int p = 0; p < static_cast<int>(sizeof(timbre::TimbreData)); ++p) {
        const Field& f = timbre::field_at(p);
        if (f.position == p && boxes.has(f.box)) chosen.push_back(&f);
    }
    return chosen;
}

int clamped(long value, const Field& f) { return static_cast<int>(std::clamp<long>(value, f.min, f.max)); }

// NAME~k, the name cut so that the mark keeps its place in 12 characters.
std::string marked(const std::string& name, std::size_t k) {
    const std::string mark = "~" + std::to_string(k);
    return library::trimmed_name(name.c_str()).substr(0, library::name_size - mark.size()) + mark;
}

// Both names of the record, its entry name and its timbre's own, marked.
library::LibraryRecord named(const library::LibraryRecord& from, std::size_t k, const timbre::TimbreData& data) {
    library::LibraryRecord r;
    r.data = data;
    r.entry_name = library::typed_entry_name(marked(entry_name_text(from), k));
    timbre::set_timbre_name(r.data, marked(timbre_name_text(from.data), k));
    return r;
}

const library::LibraryRecord& chosen_record(const Library& lib, const std::string& path, const std::string& text) {
    return lib.records[record_index(path, text, lib.records.size())];
}

}  // namespace

int vary_command(const Arguments& a) {
    if (a.positional.size() != 2) throw UsageError("a library and a record number expected");
    const Output out = output_argument(a, "-o OUT.tmb");
    if (a.value("--count") == nullptr) throw UsageError("the number of variants (--count C) is missing");
    const int count = parse_number(*a.value("--count"), 1, library::max_records, "the count");
    const int amount =
        a.value("--amount") ? parse_number(*a.value("--amount"), 0, max_amount_percent, "the amount") : 10;
    Generator generator{a.value("--seed") ? parse_seed(*a.value("--seed")) : default_seed};
    const Boxes boxes = a.value("--only") ? parse_boxes(*a.value("--only")) : Boxes{};
    record_number(a.positional[1]);
    check_output(out, {{a.positional[0], "the library read"}});

    const Library lib = load_library(a.positional[0]);
    const library::LibraryRecord& source = chosen_record(lib, a.positional[0], a.positional[1]);
    const std::vector<const Field*> fields = changed_fields(boxes);
    std::vector<library::LibraryRecord> variants;
    for (std::size_t k = 1; k <= static_cast<std::size_t>(count); ++k) {
        timbre::TimbreData data = source.data;
        for (const Field* f : fields) {
            // Up to amount % of the field's range either way, rounded to the nearest step.
            const long reach = (static_cast<long>(amount) * (f->max - f->min) + 50) / 100;
            const long step = static_cast<long>(draw_below(generator, static_cast<uint64_t>(2 * reach + 1))) - reach;
            const auto at = static_cast<std::size_t>(f->position);
            data[at] = static_cast<uint8_t>(clamped(data[at] + step, *f));
        }
        variants.push_back(named(source, k, data));
    }
    write_library_output(out, library_file_bytes(out.path, variants));
    say_written(a, out,
                count_of(variants.size(), "variant", "variants") + " of record " +
                    std::to_string(record_number(a.positional[1])) + " of " + input_name(a.positional[0]) + " written");
    return exit_done;
}

int blend_command(const Arguments& a) {
    if (a.positional.size() != 3) throw UsageError("a library and two record numbers expected");
    const Output out = output_argument(a, "-o OUT.tmb");
    if (a.value("--steps") == nullptr) throw UsageError("the number of steps (--steps K) is missing");
    const int steps = parse_number(*a.value("--steps"), 1, library::max_records, "the number of steps");
    record_number(a.positional[1]);
    record_number(a.positional[2]);
    check_output(out, {{a.positional[0], "the library read"}});

    const Library lib = load_library(a.positional[0]);
    const library::LibraryRecord& from = chosen_record(lib, a.positional[0], a.positional[1]);
    const library::LibraryRecord& to = chosen_record(lib, a.positional[0], a.positional[2]);
    const std::vector<const Field*> fields = changed_fields(Boxes{});
    const long parts = steps + 1;
    std::vector<library::LibraryRecord> blends;
    for (long j = 1; j <= steps; ++j) {
        // Card and tone are no scale: they come from the nearer end, from A in the middle.
        timbre::TimbreData data = 2 * j <= parts ? from.data : to.data;
        for (const Field* f : fields) {
            const auto at = static_cast<std::size_t>(f->position);
            const long sum = from.data[at] * (parts - j) + to.data[at] * j;
            // Rounded to the nearest byte, halves upwards.
            data[at] = static_cast<uint8_t>(clamped((2 * sum + parts) / (2 * parts), *f));
        }
        blends.push_back(named(from, static_cast<std::size_t>(j), data));
    }
    write_library_output(out, library_file_bytes(out.path, blends));
    say_written(a, out,
                count_of(blends.size(), "timbre", "timbres") + " between records " +
                    std::to_string(record_number(a.positional[1])) + " and " +
                    std::to_string(record_number(a.positional[2])) + " of " + input_name(a.positional[0]) + " written");
    return exit_done;
}

}  // namespace cli
