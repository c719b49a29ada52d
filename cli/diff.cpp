// diff: two libraries compared by the timbres they hold, not by position.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "cli/commands.h"
#include "cli/same_data.h"
#include "cli/tool.h"

namespace cli {

namespace {

std::string entry_text(std::size_t index, const library::LibraryRecord& r) {
    return std::to_string(index + 1) + " \"" + escaped(entry_name_text(r)) + "\"";
}

// The entry name as a key: its bytes up to the first zero, zeros after.
std::array<uint8_t, library::name_size> name_key(const library::LibraryRecord& r) {
    std::array<uint8_t, library::name_size> key{};
    for (std::size_t i = 0; i < key.size() && r.entry_name[i] != 0; ++i) key[i] = r.entry_name[i];
    return key;
}

// A line of the output: its place (a record of A by its index, one of B after
// all of A's) and the records it names.
struct Line {
    std::size_t order;
    std::size_t a, b;  // indexes; SIZE_MAX for none
};

}  // namespace

int diff_command(const Arguments& a) {
    if (a.positional.size() != 2) throw UsageError("two libraries expected");
    if (is_standard_stream(a.positional[0]) && is_standard_stream(a.positional[1]))
        throw UsageError("only one of the libraries can be standard input");
    const Library lib_a = load_library(a.positional[0]), lib_b = load_library(a.positional[1]);
    return diff_libraries(input_name(a.positional[0]), lib_a, input_name(a.positional[1]), lib_b);
}

int diff_libraries(const std::string& path_a, const Library& lib_a, const std::string& path_b, const Library& lib_b) {
    const std::size_t count_a = lib_a.records.size();
    auto record = [&](std::size_t place) -> const library::LibraryRecord& {
        return place < count_a ? lib_a.records[place] : lib_b.records[place - count_a];
    };

    // Every record of both, A's first, by data; within one data in file order.
    std::vector<const library::LibraryRecord*> all;
    all.reserve(count_a + lib_b.records.size());
    for (const auto& r : lib_a.records) all.push_back(&r);
    for (const auto& r : lib_b.records) all.push_back(&r);
    std::vector<Line> lines;
    std::vector<std::pair<uint64_t, uint64_t>> named;  // a name's two words (the second's low half: the place)
    std::vector<uint32_t> rest_a, rest_b;
    std::vector<bool> matched;
    for_each_same_data(all, [&](std::span<const uint32_t> places) {
        const auto from_b = std::partition_point(places.begin(), places.end(), [&](uint32_t p) { return p < count_a; });
        // One record on each side, as most are: the same name, or a pair.
        if (places.size() == 2 && from_b == places.begin() + 1) {
            if (name_key(record(places[0])) != name_key(record(places[1])))
                lines.push_back({places[0], places[0], places[1] - count_a});
            return;
        }
        // Copies under the same name match first, the k-th of a name in A with the
        // k-th of that name in B; the rest pair up in file order.
        rest_a.clear();
        rest_b.clear();
        if (from_b == places.begin() || from_b == places.end()) {
            (from_b == places.begin() ? rest_b : rest_a).assign(places.begin(), places.end());
        } else {
            // Each record's name as two words, sorted with its place: equal names
            // together, each name's records in file order, A's before B's.
            named.clear();
            for (const uint32_t p : places) {
                const auto key = name_key(record(p));
                uint64_t high = 0, low = 0;
                for (std::size_t i = 0; i < 8; ++i) high = high << 8 | key[i];
                for (std::size_t i = 8; i < key.size(); ++i) low = low << 8 | key[i];
                named.push_back({high, low << 32 | p});
            }
            // Copies under one name, as often: sorted already.
            if (!std::all_of(named.begin(), named.end(), [&](const auto& n) {
                    return n.first == named[0].first && n.second >> 32 == named[0].second >> 32;
                }))
                std::sort(named.begin(), named.end());
            auto name_of = [](const std::pair<uint64_t, uint64_t>& n) { return std::pair(n.first, n.second >> 32); };
            auto place_of = [](const std::pair<uint64_t, uint64_t>& n) { return static_cast<uint32_t>(n.second); };
            matched.assign(places.size(), false);
            for (std::size_t first = 0; first < named.size();) {
                std::size_t last = first + 1;
                while (last < named.size() && name_of(named[last]) == name_of(named[first])) ++last;
                // In file order, A's before B's: as many of each as both have are matched.
                std::size_t mid = first;
                while (mid < last && place_of(named[mid]) < count_a) ++mid;
                const std::size_t pairs = std::min(mid - first, last - mid);
                for (std::size_t k = 0; k < pairs; ++k) {
                    matched[first + k] = true;
                    matched[mid + k] = true;
                }
                first = last;
            }
            for (std::size_t k = 0; k < named.size(); ++k)
                if (!matched[k]) (place_of(named[k]) < count_a ? rest_a : rest_b).push_back(place_of(named[k]));
            std::sort(rest_a.begin(), rest_a.end());
            std::sort(rest_b.begin(), rest_b.end());
        }
        const std::size_t paired = std::min(rest_a.size(), rest_b.size());
        for (std::size_t k = 0; k < paired; ++k) lines.push_back({rest_a[k], rest_a[k], rest_b[k] - count_a});
        for (std::size_t k = paired; k < rest_a.size(); ++k) lines.push_back({rest_a[k], rest_a[k], SIZE_MAX});
        for (std::size_t k = paired; k < rest_b.size(); ++k)
            lines.push_back({rest_b[k], SIZE_MAX, rest_b[k] - count_a});
    });
    std::sort(lines.begin(), lines.end(), [](const Line& x, const Line& y) { return x.order < y.order; });
    for (const Line& l : lines) {
        if (l.b == SIZE_MAX)
            std::printf("only in %s: %s\n", path_a.c_str(), entry_text(l.a, lib_a.records[l.a]).c_str());
        else if (l.a == SIZE_MAX)
            std::printf("only in %s: %s\n", path_b.c_str(), entry_text(l.b, lib_b.records[l.b]).c_str());
        else
            std::printf("same data: %s %s, %s %s\n", path_a.c_str(), entry_text(l.a, lib_a.records[l.a]).c_str(),
                        path_b.c_str(), entry_text(l.b, lib_b.records[l.b]).c_str());
    }
    return lines.empty() ? exit_done : exit_failed;
}

}  // namespace cli
