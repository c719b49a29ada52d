// verify: what in a library file the editor would not have written.
#include <algorithm>
#include <array>
#include <cstdio>

#include "cli/commands.h"
#include "cli/same_data.h"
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

    // Each byte's range, looked up once rather than for every record.
    std::array<uint8_t, sizeof(timbre::TimbreData)> low{}, high{};
    for (std::size_t p = 0; p < low.size(); ++p) {
        const timbre::Field& f = timbre::field_at(static_cast<int>(p));
        low[p] = static_cast<uint8_t>(f.min);
        high[p] = static_cast<uint8_t>(f.max);
    }
    for (std::size_t i = 0; i < lib.records.size(); ++i) {
        const auto& data = lib.records[i].data;
        for (std::size_t p = 0; p < data.bytes.size(); ++p) {
            if (data[p] >= low[p] && data[p] <= high[p]) continue;
            const timbre::Field& f = timbre::field_at(static_cast<int>(p));
            report(record_text(i, lib.records[i]) + ": " + f.name + " (byte " + std::to_string(p) + ") holds " +
                   std::to_string(data[p]) + ", outside " + std::to_string(f.min) + ".." + std::to_string(f.max));
        }
    }

    std::vector<const library::LibraryRecord*> all;
    all.reserve(lib.records.size());
    for (const auto& r : lib.records) all.push_back(&r);
    // Groups of copies in the order of their first record.
    std::vector<std::vector<uint32_t>> same;
    for_each_same_data(all, [&](std::span<const uint32_t> places) {
        if (places.size() > 1) same.emplace_back(places.begin(), places.end());
    });
    std::sort(same.begin(), same.end(), [](const auto& x, const auto& y) { return x.front() < y.front(); });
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
