// dupes: records that hold the same sound, whatever their names, over any
// number of libraries; with --near, also those a few parameters apart.
#include <algorithm>
#include <array>
#include <cstdio>
#include <numeric>

#include "cli/commands.h"
#include "cli/records.h"

namespace cli {

namespace {

// The sound is everything after the timbre's own name: card, tone and every
// parameter, one byte each.
constexpr std::size_t sound_first = timbre::pos::tone_card;
constexpr std::size_t sound_size = sizeof(timbre::TimbreData) - sound_first;
using Sound = std::array<uint8_t, sound_size>;

struct Entry {
    std::size_t library;  // index among the libraries given
    std::size_t index;    // from 0
    const library::LibraryRecord* record;
};

Sound sound_of(const library::LibraryRecord& r) {
    Sound s;
    std::copy(r.data.bytes.begin() + sound_first, r.data.bytes.end(), s.begin());
    return s;
}

struct Sets {
    std::vector<std::size_t> parent;
    explicit Sets(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
    std::size_t find(std::size_t x) {
        while (parent[x] != x) x = parent[x] = parent[parent[x]];
        return x;
    }
    // The smaller root stays, so a set is named by its first member.
    void unite(std::size_t a, std::size_t b) {
        a = find(a);
        b = find(b);
        if (a != b) parent[std::max(a, b)] = std::min(a, b);
    }
};

// Joins the members that differ in at most near of the positions given; they
// agree on all others. Two such sounds agree on at least one of near + 1
// blocks of the positions on which the members vary, so only sounds that
// share some block's bytes need comparing: sorted by that block, each run of
// equal bytes is searched again over the positions outside the block. Sounds
// that share a block but differ elsewhere (one card and tone, other settings)
// thus split further instead of all being compared with each other. Where
// the runs would cost more than comparing every pair (a large near over
// unrelated sounds), or the members are few, every pair is compared: the
// whole search never costs more than that.
void join_near(const std::vector<Sound>& sounds, const std::vector<std::size_t>& members,
               const std::vector<std::size_t>& positions, std::size_t near, Sets& sets) {
    constexpr std::size_t few = 16;
    // Members already joined, through any block, need no more search: among
    // variations of one sound most runs end here.
    const std::size_t root = sets.find(members.front());
    if (std::all_of(members.begin(), members.end(), [&](std::size_t m) { return sets.find(m) == root; })) return;
    std::vector<std::size_t> varying;
    for (const std::size_t p : positions)
        if (std::any_of(members.begin(), members.end(),
                        [&](std::size_t m) { return sounds[m][p] != sounds[members.front()][p]; }))
            varying.push_back(p);
    if (varying.size() <= near) {
        for (const std::size_t m : members) sets.unite(members.front(), m);
        return;
    }
    auto every_pair = [&] {
        for (std::size_t i = 0; i < members.size(); ++i)
            for (std::size_t j = i + 1; j < members.size(); ++j) {
                if (sets.find(members[i]) == sets.find(members[j])) continue;
                const Sound &a = sounds[members[i]], &b = sounds[members[j]];
                std::size_t d = 0;
                for (const std::size_t p : varying)
                    if (a[p] != b[p] && ++d > near) break;
                if (d <= near) sets.unite(members[i], members[j]);
            }
    };
    if (members.size() <= few) return every_pair();

    struct Run {
        std::size_t first, last;  // the block, as places in varying
        std::vector<std::size_t> members;
    };
    std::vector<Run> runs;
    double cost = 0;  // pairs within the runs
    const std::size_t blocks = near + 1;
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t first = b * varying.size() / blocks, last = (b + 1) * varying.size() / blocks;
        auto block_less = [&](std::size_t x, std::size_t y) {
            for (std::size_t k = first; k < last; ++k)
                if (sounds[x][varying[k]] != sounds[y][varying[k]])
                    return sounds[x][varying[k]] < sounds[y][varying[k]];
            return false;
        };
        std::vector<std::size_t> order = members;
        std::sort(order.begin(), order.end(), block_less);
        for (std::size_t run = 0; run < order.size();) {
            std::size_t end = run + 1;
            while (end < order.size() && !block_less(order[run], order[end])) ++end;
            if (end - run > 1) {
                runs.push_back(
                    {first, last, {order.begin() + static_cast<long>(run), order.begin() + static_cast<long>(end)}});
                cost += 0.5 * static_cast<double>(end - run) * static_cast<double>(end - run);
            }
            run = end;
        }
    }
    const double m = static_cast<double>(members.size());
    if (cost >= 0.5 * m * m) return every_pair();
    for (const Run& r : runs) {
        std::vector<std::size_t> rest(varying.begin(), varying.begin() + static_cast<long>(r.first));
        rest.insert(rest.end(), varying.begin() + static_cast<long>(r.last), varying.end());
        join_near(sounds, r.members, rest, near, sets);
    }
}

struct Group {
    std::vector<std::size_t> members;  // entries, in the order given
    std::vector<const char*> differ_in;
};

std::vector<Group> find_groups(const std::vector<Entry>& entries, std::size_t near) {
    // Exact copies first: sorted by sound, then by place, so that each distinct
    // sound is numbered by its first record.
    std::vector<std::size_t> order(entries.size());
    std::iota(order.begin(), order.end(), 0);
    std::vector<Sound> of_entry(entries.size());
    for (std::size_t e = 0; e < entries.size(); ++e) of_entry[e] = sound_of(*entries[e].record);
    std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        return of_entry[x] != of_entry[y] ? of_entry[x] < of_entry[y] : x < y;
    });
    std::vector<std::size_t> sound_of_entry(entries.size());
    std::vector<Sound> sounds;
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (k == 0 || of_entry[order[k]] != of_entry[order[k - 1]]) sounds.push_back(of_entry[order[k]]);
        sound_of_entry[order[k]] = sounds.size() - 1;
    }
    Sets sets(sounds.size());
    if (near > 0) {
        std::vector<std::size_t> all(sounds.size()), positions(sound_size);
        std::iota(all.begin(), all.end(), 0);
        std::iota(positions.begin(), positions.end(), 0);
        join_near(sounds, all, positions, near, sets);
    }

    // Groups in the order of their first record.
    std::vector<std::size_t> group_of_set(sounds.size(), SIZE_MAX);
    std::vector<Group> groups;
    for (std::size_t e = 0; e < entries.size(); ++e) {
        std::size_t& g = group_of_set[sets.find(sound_of_entry[e])];
        if (g == SIZE_MAX) {
            g = groups.size();
            groups.emplace_back();
        }
        groups[g].members.push_back(e);
    }
    std::erase_if(groups, [](const Group& g) { return g.members.size() < 2; });
    for (Group& g : groups) {
        const Sound& first = of_entry[g.members.front()];
        for (const timbre::Field& f : timbre::fields) {
            if (f.shown == timbre::Shown::name) continue;
            const std::size_t at = static_cast<std::size_t>(f.position) - sound_first;
            if (std::any_of(g.members.begin(), g.members.end(),
                            [&](std::size_t e) { return of_entry[e][at] != first[at]; }))
                g.differ_in.push_back(f.name);
        }
    }
    return groups;
}

std::string shown_name(const library::LibraryRecord& r) {
    return escaped(library::trimmed_name(entry_name_text(r).c_str()));
}

}  // namespace

int dupes_command(const Arguments& a) {
    if (a.positional.empty()) throw UsageError("at least one library expected");
    if (std::count_if(a.positional.begin(), a.positional.end(), is_standard_stream) > 1)
        throw UsageError("only one of the libraries can be standard input");
    const std::size_t near =
        a.value("--near") ? static_cast<std::size_t>(parse_number(*a.value("--near"), 0, static_cast<int>(sound_size),
                                                                  "the number of parameters (--near)"))
                          : 0;

    std::vector<Library> libs;
    std::vector<std::string> names;
    for (const std::string& path : a.positional) {
        libs.push_back(load_library(path));
        names.push_back(input_name(path));
    }
    std::vector<Entry> entries;
    for (std::size_t l = 0; l < libs.size(); ++l)
        for (std::size_t k = 0; k < libs[l].records.size(); ++k) entries.push_back({l, k, &libs[l].records[k]});

    const std::vector<Group> groups = find_groups(entries, near);
    if (a.flag("--json")) {
        std::printf("[");
        for (std::size_t g = 0; g < groups.size(); ++g) {
            std::printf("%s\n  {\"records\": [", g == 0 ? "" : ",");
            for (std::size_t m = 0; m < groups[g].members.size(); ++m) {
                const Entry& e = entries[groups[g].members[m]];
                std::printf("%s\n    {\"library\": %s, \"index\": %zu, %s}", m == 0 ? "" : ",",
                            json_string(escaped(names[e.library])).c_str(), e.index + 1,
                            json_name("entry_name", e.record->entry_name).c_str());
            }
            std::printf("],\n   \"differ_in\": [");
            for (std::size_t d = 0; d < groups[g].differ_in.size(); ++d)
                std::printf("%s\"%s\"", d == 0 ? "" : ", ", groups[g].differ_in[d]);
            std::printf("]}");
        }
        std::printf("%s]\n", groups.empty() ? "" : "\n");
    } else {
        for (std::size_t g = 0; g < groups.size(); ++g) {
            if (g > 0) std::printf("\n");
            for (const std::size_t m : groups[g].members) {
                const Entry& e = entries[m];
                const std::string name = shown_name(*e.record);
                std::printf("%s:%zu%s%s\n", escaped(names[e.library]).c_str(), e.index + 1, name.empty() ? "" : " ",
                            name.c_str());
            }
            if (!groups[g].differ_in.empty()) {
                std::string list;
                for (const char* d : groups[g].differ_in) list += (list.empty() ? "" : ", ") + std::string(d);
                std::printf("  differ in: %s\n", list.c_str());
            }
        }
    }
    return groups.empty() ? exit_done : exit_failed;
}

}  // namespace cli
