// diff: two libraries compared by the timbres they hold, not by position.
#include <algorithm>
#include <array>
#include <cstdio>
#include <map>

#include "cli/commands.h"
#include "cli/tool.h"

namespace cli {

namespace {

struct Entry {
    std::size_t index;
    std::string name;
};

std::string entry_text(const Entry& e) { return std::to_string(e.index + 1) + " \"" + escaped(e.name) + "\""; }

}  // namespace

int diff_command(std::span<const std::string> args) {
    const Arguments a = parse_arguments(args, {}, {});
    if (a.positional.size() != 2) throw UsageError("two libraries expected");
    const std::string& path_a = a.positional[0];
    const std::string& path_b = a.positional[1];
    const Library lib_a = load_library(path_a), lib_b = load_library(path_b);

    using Sides = std::pair<std::vector<Entry>, std::vector<Entry>>;
    std::map<std::array<uint8_t, 50>, Sides> by_data;
    for (std::size_t i = 0; i < lib_a.records.size(); ++i)
        by_data[lib_a.records[i].data.bytes].first.push_back({i, entry_name_text(lib_a.records[i])});
    for (std::size_t i = 0; i < lib_b.records.size(); ++i)
        by_data[lib_b.records[i].data.bytes].second.push_back({i, entry_name_text(lib_b.records[i])});

    std::vector<std::pair<std::size_t, std::string>> lines;   // sorted by where they first appear
    for (auto& [data, sides] : by_data) {
        auto& [in_a, in_b] = sides;
        // Copies under the same name match first; the rest pair up in file order.
        for (auto ia = in_a.begin(); ia != in_a.end();) {
            const auto ib = std::find_if(in_b.begin(), in_b.end(), [&](const Entry& e) { return e.name == ia->name; });
            if (ib == in_b.end()) {
                ++ia;
                continue;
            }
            in_b.erase(ib);
            ia = in_a.erase(ia);
        }
        const std::size_t paired = std::min(in_a.size(), in_b.size());
        for (std::size_t k = 0; k < paired; ++k)
            lines.push_back({in_a[k].index, "same data: " + path_a + " " + entry_text(in_a[k]) + ", " + path_b + " " +
                                                entry_text(in_b[k])});
        for (std::size_t k = paired; k < in_a.size(); ++k)
            lines.push_back({in_a[k].index, "only in " + path_a + ": " + entry_text(in_a[k])});
        for (std::size_t k = paired; k < in_b.size(); ++k)
            lines.push_back({lib_a.records.size() + in_b[k].index, "only in " + path_b + ": " + entry_text(in_b[k])});
    }
    std::sort(lines.begin(), lines.end());
    for (const auto& [order, text] : lines) std::printf("%s\n", text.c_str());
    return lines.empty() ? exit_done : exit_failed;
}

}  // namespace cli
