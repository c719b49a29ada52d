// export: records of a library as whole-timbre data sets in a .syx file, or
// as JSON text.
#include <array>

#include "cli/commands.h"
#include "cli/json_format.h"
#include "cli/syx.h"
#include "cli/tool.h"

namespace cli {

int export_command(std::span<const std::string> args) {
    constexpr std::array<std::string_view, 3> options = {"-o", "--part", "--format"};
    const Arguments a = parse_arguments(args, options, {});
    if (a.positional.empty()) throw UsageError("a library expected");
    const std::string* format = a.value("--format");
    if (format != nullptr && *format != "syx" && *format != "json")
        throw UsageError("the format must be syx or json, not \"" + *format + "\"");
    const bool json = format != nullptr && *format == "json";
    const std::string* out = a.value("-o");
    if (out == nullptr)
        throw UsageError(json ? "the output file (-o FILE.json) is missing"
                              : "the output file (-o FILE.syx) is missing");
    if (json && a.value("--part")) throw UsageError("--part belongs to .syx files, not to JSON");
    const int part = a.value("--part") ? parse_part(*a.value("--part")) : 1;

    const Library lib = load_library(a.positional[0]);
    std::vector<std::size_t> chosen;
    if (a.positional.size() == 1) {
        for (std::size_t i = 0; i < lib.records.size(); ++i) chosen.push_back(i);
    } else {
        for (std::size_t i = 1; i < a.positional.size(); ++i)
            chosen.push_back(record_index(a.positional[0], a.positional[i], lib.records.size()));
    }
    if (json) {
        const std::string text = library_json(lib, chosen);
        write_output(*out, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        return exit_done;
    }
    std::vector<timbre::TimbreData> timbres;
    for (const std::size_t i : chosen) timbres.push_back(lib.records[i].data);
    write_output(*out, syx_bytes(timbres, part));
    return exit_done;
}

}  // namespace cli
