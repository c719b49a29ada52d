// diff: two libraries compared by the timbres they hold, not by position.
#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <string_view>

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

int diff_command(const Arguments& a) {
    if (a.positional.size() != 2) throw UsageError("two libraries expected");
    if (is_standard_stream(a.positional[0]) && is_standard_stream(a.positional[1]))
        throw UsageError("only one of the libraries can be standard input");
    const Library lib_a = load_library(a.positional[0]), lib_b = load_library(a.positional[1]);
    return diff_libraries(input_name(a.positional[0]), lib_a, input_name(a.positional[1]), lib_b);
}

int diff_libraries(const std::string& path_a, const Library& lib_a, const std::string& path_b, const Library& lib_b) {
    using Sides = std::pair<std::vector<Entry>, std::vector<Entry>>;
    std::map<std::array<uint8_t, 50>, Sides> by_data;
    for (std::size_t i = 0; i < lib_a.records.size(); ++i)
        by_data[lib_a.records[i].data.bytes].first.push_back({i, entry_name_text(lib_a.records[i])});
    for (std::size_t i = 0; i < lib_b.records.size(); ++i)
        by_data[lib_b.records[i].data.bytes].second.push_back({i, entry_name_text(lib_b.records[i])});

    std::vector<std::pair<std::size_t, std::string>> lines;  // sorted by where they first appear
    for (auto& [data, sides] : by_data) {
        auto& [in_a, in_b] = sides;
        // Copies under the same name match first, the k-th of a name in A with the
        // k-th of that name in B; the rest pair up in file order.
        struct Places {
            std::vector<std::size_t> in_b;  // of the name's copies, in file order
            std::size_t taken = 0;
        };
        std::map<std::string_view, Places> b_names;
        for (std::size_t k = 0; k < in_b.size(); ++k) b_names[in_b[k].name].in_b.push_back(k);
        std::vector<bool> b_matched(in_b.size(), false);
        std::vector<Entry> rest_a;
        for (const Entry& e : in_a) {
            const auto it = b_names.find(e.name);
            if (it != b_names.end() && it->second.taken < it->second.in_b.size()) {
                b_matched[it->second.in_b[it->second.taken++]] = true;
                continue;
            }
            rest_a.push_back(e);
        }
        std::vector<Entry> rest_b;
        for (std::size_t k = 0; k < in_b.size(); ++k)
            if (!b_matched[k]) rest_b.push_back(in_b[k]);
        in_a = std::move(rest_a);
        in_b = std::move(rest_b);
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
