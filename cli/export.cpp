// export: records of a library as whole-timbre data sets in a .syx file, or
// as JSON text.
#include <array>

#include "cli/commands.h"
#include "cli/json_format.h"
#include "cli/syx.h"
#include "cli/tool.h"

namespace cli {

namespace {

// A library file as JSON, read and written a piece at a time: its memory does
// not grow with its size.
void export_json_file(const Arguments& a, const Output& out, std::span<const std::string> numbers) {
    const std::string& path = a.positional[0];
    const LibraryFile file(path);
    std::vector<std::size_t> chosen;
    for (const std::string& n : numbers) chosen.push_back(record_index(path, n, file.count()));
    const std::size_t count = numbers.empty() ? file.count() : chosen.size();
    write_output(out, [&](const OutputSink& put) {
        constexpr std::size_t piece = 1024;  // records read at once
        std::vector<library::LibraryRecord> records(piece);
        std::string text(json_array_start);
        auto hand_over = [&] {
            put({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
            text.clear();
        };
        for (std::size_t k = 0; k < count;) {
            const std::size_t n = numbers.empty() ? std::min(piece, count - k) : 1;
            file.read(numbers.empty() ? k : chosen[k], std::span(records).first(n));
            for (std::size_t r = 0; r < n; ++r, ++k)
                append_json_record(text, records[r], numbers.empty() ? k : chosen[k], k == 0);
            if (text.size() >= 256 * 1024) hand_over();
        }
        text += json_array_end(count);
        hand_over();
    });
    say_written(a, out, count_of(count, "record", "records") + " of " + input_name(path) + " written as JSON");
}

}  // namespace

int export_command(const Arguments& a) {
    if (a.positional.empty()) throw UsageError("a library expected");
    const std::string* format = a.value("--format");
    if (format != nullptr && *format != "syx" && *format != "json")
        throw UsageError("the format must be syx or json, not \"" + *format + "\"");
    const bool json = format != nullptr && *format == "json";
    const Output out = output_argument(a, json ? "-o FILE.json" : "-o FILE.syx");
    if (json && a.value("--part")) throw UsageError("--part belongs to .syx files, not to JSON");
    const int part = a.value("--part") ? parse_part(*a.value("--part")) : 1;
    const std::span<const std::string> numbers(a.positional.begin() + 1, a.positional.end());
    for (const std::string& n : numbers) record_number(n);
    check_output(out, {{a.positional[0], "the library read"}});
    const std::string source = input_name(a.positional[0]);
    if (json && !is_standard_stream(a.positional[0])) {
        export_json_file(a, out, numbers);
        return exit_done;
    }

    const Library lib = load_library(a.positional[0]);
    std::vector<std::size_t> chosen;
    if (numbers.empty()) {
        for (std::size_t i = 0; i < lib.records.size(); ++i) chosen.push_back(i);
    } else {
        for (const std::string& n : numbers) chosen.push_back(record_index(a.positional[0], n, lib.records.size()));
    }
    if (json) {
        const std::string text = library_json(lib, chosen);
        write_output(out, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        say_written(a, out, count_of(chosen.size(), "record", "records") + " of " + source + " written as JSON");
        return exit_done;
    }
    std::vector<timbre::TimbreData> timbres;
    for (const std::size_t i : chosen) timbres.push_back(lib.records[i].data);
    write_output(out, syx_bytes(timbres, part));
    say_written(
        a, out,
        count_of(chosen.size(), "timbre", "timbres") + " of " + source + " written for part " + std::to_string(part));
    return exit_done;
}

}  // namespace cli
