// verify: what in a library file the editor would not have written.
#include <algorithm>
#include <array>
#include <cstdio>
#include <map>

#include "cli/commands.h"
#include "cli/tool.h"

namespace cli {

namespace {

std::string record_text(std::size_t index, const library::LibraryRecord& r) {
    return "record " + std::to_string(index + 1) + " \"" + escaped(entry_name_text(r)) + "\"";
}

}  // namespace

int verify_command(const Arguments& a) {
    if (a.positional.size() != 1) throw UsageError("one library expected");
    const Library lib = load_library(a.positional[0]);
    const std::string path = input_name(a.positional[0]);

    // Each finding is written as it is found: a large broken file has millions.
    std::size_t found = 0;
    auto report = [&](const std::string& finding) {
        std::printf("%s: %s\n", path.c_str(), finding.c_str());
        ++found;
    };
    if (lib.records.size() > static_cast<std::size_t>(library::max_records))
        report(std::to_string(lib.records.size()) + " records: the editor lists only the first " +
               std::to_string(library::max_records));

    for (std::size_t i = 0; i < lib.records.size(); ++i) {
        const auto& data = lib.records[i].data;
        for (std::size_t p = 0; p < data.bytes.size(); ++p) {
            const timbre::Field& f = timbre::field_at(static_cast<int>(p));
            if (data[p] >= f.min && data[p] <= f.max) continue;
            report(record_text(i, lib.records[i]) + ": " + f.name + " (byte " + std::to_string(p) + ") holds " +
                   std::to_string(data[p]) + ", outside " + std::to_string(f.min) + ".." + std::to_string(f.max));
        }
    }

    std::map<std::array<uint8_t, 50>, std::vector<std::size_t>> by_data;
    for (std::size_t i = 0; i < lib.records.size(); ++i) by_data[lib.records[i].data.bytes].push_back(i);
    std::vector<std::vector<std::size_t>> same;
    for (const auto& [data, indexes] : by_data)
        if (indexes.size() > 1) same.push_back(indexes);
    std::sort(same.begin(), same.end());
    for (const auto& indexes : same) {
        std::string text = "records";
        for (std::size_t k = 0; k < indexes.size(); ++k)
            text += (k == 0 ? " " : k + 1 == indexes.size() ? " and " : ", ") + std::to_string(indexes[k] + 1);
        report(text + " hold the same data");
    }

    if (found == 0) std::printf("%s: %zu records, nothing found\n", path.c_str(), lib.records.size());
    return found == 0 ? exit_done : exit_failed;
}

}  // namespace cli
