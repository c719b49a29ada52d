// export: records of a library as whole-timbre data sets in a .syx file.
#include <array>

#include "cli/commands.h"
#include "cli/syx.h"
#include "cli/tool.h"

namespace cli {

int export_command(std::span<const std::string> args) {
    constexpr std::array<std::string_view, 2> options = {"-o", "--part"};
    const Arguments a = parse_arguments(args, options, {});
    if (a.positional.empty()) throw UsageError("a library expected");
    const std::string* out = a.value("-o");
    if (out == nullptr) throw UsageError("the output file (-o FILE.syx) is missing");
    const int part = a.value("--part") ? parse_part(*a.value("--part")) : 1;

    const Library lib = load_library(a.positional[0]);
    std::vector<timbre::TimbreData> chosen;
    if (a.positional.size() == 1) {
        for (const auto& r : lib.records) chosen.push_back(r.data);
    } else {
        if (lib.records.empty()) throw Failure(input_name(a.positional[0]) + ": the library has no records");
        for (std::size_t i = 1; i < a.positional.size(); ++i) {
            const int n = parse_number(a.positional[i], 1, static_cast<int>(lib.records.size()), "a record number");
            chosen.push_back(lib.records[static_cast<std::size_t>(n - 1)].data);
        }
    }
    write_output(*out, syx_bytes(chosen, part));
    return exit_done;
}

}  // namespace cli
