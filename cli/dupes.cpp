// dupes: records that hold the same sound, whatever their names, over any
// number of libraries; with --near, also those a few parameters apart.
#include "cli/dupes.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <span>
#include <string>

#include "cli/commands.h"
#include "cli/records.h"

namespace cli {

namespace {

// The sound is everything after the timbre's own name: card, tone and every
// parameter, one byte each.
constexpr std::size_t sound_first = timbre::pos::tone_card;
constexpr std::size_t sound_size = sizeof(timbre::TimbreData) - sound_first;
using Sound = DupesSound;
static_assert(std::tuple_size_v<Sound> == sound_size);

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
    std::vector<uint32_t> parent, size;  // size: of the set, at its root
    std::size_t count;                   // of sets
    explicit Sets(std::size_t n) : parent(n), size(n, 1), count(n) { std::iota(parent.begin(), parent.end(), 0); }
    uint32_t find(uint32_t x) {
        while (parent[x] != x) x = parent[x] = parent[parent[x]];
        return x;
    }
    // The smaller root stays, so a set is named by its first member.
    void unite(uint32_t a, uint32_t b) {
        a = find(a);
        b = find(b);
        if (a == b) return;
        if (a > b) std::swap(a, b);
        parent[b] = a;
        size[a] += size[b];
        --count;
    }
};

// Vectors of bytes and of 32-bit words (GCC's and Clang's vector types: SIMD
// where the machine has it, plain bytes where not).
template <std::size_t bytes>
struct Vectors {
    using Lanes [[gnu::vector_size(bytes)]] = int8_t;
    using Words [[gnu::vector_size(bytes)]] = uint32_t;
};
using Lanes = Vectors<16>::Lanes;  // every x86-64 has SSE2's 16 bytes

// A sound in two of them, zeros after it.
using Padded = std::array<Lanes, 2>;
static_assert(sound_size <= sizeof(Padded));

template <class Vector>
bool any_lane(const Vector& v) {
    uint64_t w[sizeof(Vector) / sizeof(uint64_t)];
    std::memcpy(w, &v, sizeof w);
    uint64_t any = 0;
    for (const uint64_t x : w) any |= x;
    return any != 0;
}

// How many of the 26 bytes two sounds share.
std::size_t shared_bytes(const Padded& a, const Padded& b) {
    const Lanes ones = ((a[0] == b[0]) & 1) + ((a[1] == b[1]) & 1);
    uint64_t w[2];
    std::memcpy(w, &ones, sizeof w);
    std::size_t n = 0;
    for (const uint64_t x : w) n += (x * 0x0101010101010101u) >> 56;  // the sum of its eight bytes
    return n - (sizeof(Padded) - sound_size);
}

// The members' bytes at the positions compared, a row of members for each
// position, so that one vector compares as many members with one byte.
struct Columns {
    static constexpr std::size_t chunk = 128;  // rows are padded to this many members
    std::size_t members = 0, positions = 0, stride = 0;
    std::vector<uint8_t> bytes;  // position k, member j at k * stride + j
};

Columns columns_of(const std::vector<Sound>& sounds, std::span<const uint32_t> members,
                   const std::vector<uint8_t>& positions) {
    Columns c;
    c.members = members.size();
    c.positions = positions.size();
    c.stride = (members.size() + Columns::chunk - 1) / Columns::chunk * Columns::chunk;
    c.bytes.assign(c.positions * c.stride, 0);
    for (std::size_t k = 0; k < c.positions; ++k) {
        uint8_t* row = c.bytes.data() + k * c.stride;
        for (std::size_t j = 0; j < members.size(); ++j) row[j] = sounds[members[j]][positions[k]];
    }
    return c;
}

// What one tile of every-pair comparisons works on.
struct Tile {
    const Columns& columns;
    std::span<const uint32_t> members;  // the sounds, in the columns' order
    std::size_t first, end;             // the members compared with all before them
    int8_t agree;                       // the positions two sounds share at least to be joined
    uint32_t* seen;                     // each member's set as last seen, for stride members
    Sets& sets;
};

// Compares each member before t.end with those of the tile after it, a vector
// of members at a time, and joins those near enough. Returns the pairs.
template <std::size_t bytes>
[[gnu::always_inline]] inline uint64_t compare_tile(Tile& t) {
    using Bytes = typename Vectors<bytes>::Lanes;
    using Words = typename Vectors<bytes>::Words;
    // Several vectors for each byte of the row, as the processor runs them side by side.
    constexpr std::size_t lanes = bytes, unrolled = 4, step = lanes * unrolled, words = bytes / sizeof(uint32_t);
    static_assert(Columns::chunk % step == 0 && step <= 128);
    const Columns& c = t.columns;
    // The sum of the lanes that agree, each -1, is at most this where a pair is near.
    const Bytes joined_at = Bytes{} - t.agree;
    std::array<Bytes, unrolled> index;  // of each lane in a step
    for (std::size_t l = 0; l < step; ++l) index[l / lanes][l % lanes] = static_cast<int8_t>(l);
    std::array<Bytes, sound_size> row;
    uint64_t pairs = 0;
    // Whether every member of the tile is in one set already: a row in that set
    // has nothing to add to it (variations of one sound end so after a row or
    // two). Looked at again only after a row that joined something.
    bool tile_in_one_set = false;
    uint32_t tile_set = 0;
    auto look_at_tile = [&] {
        tile_set = t.sets.find(t.members[t.first]);
        tile_in_one_set = true;
        for (std::size_t j = t.first + 1; j < t.end && tile_in_one_set; ++j)
            tile_in_one_set = t.sets.find(t.members[j]) == tile_set;
    };
    look_at_tile();
    for (std::size_t i = 0; i + 1 < t.end; ++i) {
        const std::size_t from = std::max(i + 1, t.first);
        uint32_t root = t.sets.find(t.members[i]);
        if (tile_in_one_set && root == t.sets.find(tile_set)) {
            pairs += t.end - from;
            continue;
        }
        const std::size_t sets_before = t.sets.count;
        for (std::size_t k = 0; k < c.positions; ++k) row[k] = Bytes{} + static_cast<int8_t>(c.bytes[k * c.stride + i]);
        for (std::size_t at = from / step * step; at < t.end; at += step) {
            // Members all in the set of this one already add nothing. (None is,
            // while it is in a set of its own.)
            if (t.sets.size[root] > 1) {
                Words others{};
                for (std::size_t w = 0; w < step; w += words) {
                    Words s;
                    std::memcpy(&s, t.seen + at + w, sizeof s);
                    others |= s ^ root;
                }
                if (!any_lane(others)) continue;
            }
            // Four sums, named so that they stay in registers.
            Bytes e0{}, e1{}, e2{}, e3{};
            for (std::size_t k = 0; k < c.positions; ++k) {
                const uint8_t* here = c.bytes.data() + k * c.stride + at;
                Bytes b0, b1, b2, b3;
                std::memcpy(&b0, here, sizeof b0);
                std::memcpy(&b1, here + lanes, sizeof b1);
                std::memcpy(&b2, here + 2 * lanes, sizeof b2);
                std::memcpy(&b3, here + 3 * lanes, sizeof b3);
                e0 += b0 == row[k];
                e1 += b1 == row[k];
                e2 += b2 == row[k];
                e3 += b3 == row[k];
            }
            std::array<Bytes, unrolled> near = {e0 <= joined_at, e1 <= joined_at, e2 <= joined_at, e3 <= joined_at};
            // At the ends, only the lanes of members after this one and before the
            // end: the member itself and the zeros after the last always agree.
            if (at < from || at + step > t.end) {
                const auto low = static_cast<int8_t>(at < from ? from - at : 0),
                           high = static_cast<int8_t>(std::min(step, t.end - at) - 1);
                for (std::size_t u = 0; u < unrolled; ++u) near[u] &= (index[u] >= low) & (index[u] <= high);
            }
            if (!any_lane(near[0] | near[1] | near[2] | near[3])) continue;
            for (std::size_t l = 0; l < step; ++l) {
                const std::size_t j = at + l;
                if (near[l / lanes][l % lanes] == 0 || t.seen[j] == root) continue;
                t.sets.unite(t.members[i], t.members[j]);
                root = t.sets.find(t.members[i]);
                t.seen[j] = root;
            }
        }
        pairs += t.end - from;
        if (t.sets.count == 1) break;
        if (t.sets.count != sets_before) look_at_tile();
    }
    return pairs;
}

#if defined(__x86_64__) && defined(__GNUC__)
// Twice the bytes at once where the processor has AVX2.
[[gnu::target("avx2")]] uint64_t compare_tile_avx2(Tile& t) { return compare_tile<32>(t); }
#endif

uint64_t compare_tile_here(Tile& t, bool wide) {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2 && wide) return compare_tile_avx2(t);
#else
    (void)wide;
#endif
    return compare_tile<16>(t);
}

// A member with the bytes of a block as its key.
struct Keyed {
    uint64_t high, low;  // the first eight bytes, the rest (a block has at most 13)
    uint32_t sound;
};

// The members sorted by the bytes of the block, into keyed.
void sort_by_block(const std::vector<Sound>& sounds, std::span<const uint32_t> members, std::span<const uint8_t> block,
                   std::vector<Keyed>& keyed) {
    keyed.resize(members.size());
    for (std::size_t j = 0; j < members.size(); ++j) {
        Keyed& k = keyed[j] = {0, 0, members[j]};
        for (std::size_t q = 0; q < block.size(); ++q) {
            uint64_t& half = q < 8 ? k.high : k.low;
            half = half << 8 | sounds[members[j]][block[q]];
        }
    }
    std::sort(keyed.begin(), keyed.end(),
              [](const Keyed& x, const Keyed& y) { return x.high != y.high ? x.high < y.high : x.low < y.low; });
}

// Calls run(first, last) for each run of two or more equal keys.
template <class Call>
void for_each_run(const std::vector<Keyed>& keyed, Call&& run) {
    for (std::size_t first = 0; first < keyed.size();) {
        std::size_t last = first + 1;
        while (last < keyed.size() && keyed[last].high == keyed[first].high && keyed[last].low == keyed[first].low)
            ++last;
        if (last - first > 1) run(first, last);
        first = last;
    }
}

uint64_t pairs_of(std::size_t m) { return m < 2 ? 0 : static_cast<uint64_t>(m) * (m - 1) / 2; }

// Joins the sounds that differ in at most near bytes, found one of two ways:
// every pair compared, or the bytes that vary cut into near + 1 blocks (two
// sounds within near agree on all of one block) and only the runs of sounds
// that agree on a block searched again, over the bytes outside it. Before it
// compares anything, the block search sorts the sounds by each block and
// counts the pairs in its runs; it goes on only where they are fewer than
// every pair and cost less, else every pair is compared. So no search
// compares more pairs than every pair. It sorts only where that costs a small
// part of comparing every pair, and on many sounds a sample tells first
// whether the runs hold most pairs: that is all a search given up has cost.
class NearSearchRun {
public:
    NearSearchRun(const std::vector<Sound>& sounds, std::size_t near, const NearOptions& options)
        : sounds_(sounds),
          near_(near),
          how_(options.search),
          wide_(options.widest),
          progress_(options.progress),
          sets_(sounds.size()),
          padded_(sounds.size()) {
        for (std::size_t s = 0; s < sounds.size(); ++s) std::memcpy(&padded_[s], sounds[s].data(), sound_size);
    }

    NearSets run() {
        std::vector<uint32_t> all(sounds_.size());
        std::iota(all.begin(), all.end(), 0);
        std::vector<uint8_t> positions(sound_size);
        std::iota(positions.begin(), positions.end(), 0);
        if (near_ > 0) join(all, positions, true);
        NearSets r;
        r.first_of.resize(sounds_.size());
        for (std::size_t s = 0; s < sounds_.size(); ++s) r.first_of[s] = sets_.find(static_cast<uint32_t>(s));
        r.planned = planned_;
        r.compared = compared_;
        if (progress_ && planned_ > 0) progress_(planned_, planned_);
        return r;
    }

private:
    // Costs, in pairs compared by vectors (measured roughly on 80 000 sounds):
    // a pair compared alone, a search of its own (setting up its rows), each
    // member's row, and sorting, for each member and each halving of them.
    static constexpr double pair_alone = 10, search_cost = 2000, row_cost = 40, sort_cost = 6;
    // The block search sorts only where that costs at most this part of
    // comparing every pair.
    static constexpr double sorting_share = 0.25;
    // Runs this small are compared pair by pair; searches smaller than few
    // compare every pair, since sorting would cost more.
    static constexpr std::size_t small = 24, few = 512;
    // Searches of many members look at a sample of this many first, and compare
    // every pair where its runs hold more than this part of its pairs.
    static constexpr std::size_t sample_size = 2048;
    static constexpr double most_pairs = 0.9;
    static constexpr uint64_t report_every = uint64_t{1} << 22;  // pairs between two calls of progress

    static double every_pair_cost(std::size_t m) {
        return m < small ? pair_alone * static_cast<double>(pairs_of(m))
                         : search_cost + row_cost * static_cast<double>(m) + static_cast<double>(pairs_of(m));
    }

    void plan(uint64_t pairs, bool top) {
        if (!top) return;
        planned_ = pairs;
        if (progress_) progress_(0, planned_);
    }

    // Counts pairs done, for the progress: at the end of each search its
    // budget is done, whatever it compared.
    void done_until(uint64_t until) {
        if (until <= done_) return;
        done_ = until;
        if (progress_ && done_ >= next_report_) {
            next_report_ = done_ + report_every;
            progress_(std::min(done_, planned_), planned_);
        }
    }

    void join(std::span<const uint32_t> members, const std::vector<uint8_t>& positions, bool top) {
        const uint64_t start = done_, budget = pairs_of(members.size());
        if (members.size() < small && !top) compare_alone(members);
        else join_within(members, positions, top);
        done_until(start + budget);
    }

    bool all_joined(std::span<const uint32_t> members) {
        const uint32_t root = sets_.find(members.front());
        return std::all_of(members.begin(), members.end(), [&](uint32_t s) { return sets_.find(s) == root; });
    }

    // Every pair of a few members, one pair at a time over all 26 bytes.
    void compare_alone(std::span<const uint32_t> members) {
        if (sets_.count == 1 || all_joined(members)) return;
        for (std::size_t i = 0; i < members.size(); ++i)
            for (std::size_t j = i + 1; j < members.size(); ++j)
                if (sound_size - shared_bytes(padded_[members[i]], padded_[members[j]]) <= near_)
                    sets_.unite(members[i], members[j]);
        compared_ += pairs_of(members.size());
    }

    void join_within(std::span<const uint32_t> members, const std::vector<uint8_t>& positions, bool top) {
        const std::size_t m = members.size();
        // Members already joined, through any block, need no more search: among
        // variations of one sound most searches end here.
        if (m < 2 || sets_.count == 1 || all_joined(members)) return plan(0, top);
        std::vector<uint8_t> varying;
        for (const uint8_t p : positions)
            if (std::any_of(members.begin(), members.end(),
                            [&](uint32_t s) { return sounds_[s][p] != sounds_[members.front()][p]; }))
                varying.push_back(p);
        if (varying.size() <= near_) {
            plan(0, top);
            for (const uint32_t s : members) sets_.unite(members.front(), s);
            return;
        }

        const uint64_t every = pairs_of(m);
        const double every_cost = every_pair_cost(m);
        const std::size_t blocks = near_ + 1;
        const double sorting =
            sort_cost * static_cast<double>(blocks) * static_cast<double>(m) * std::log2(static_cast<double>(m));
        const bool try_blocks = how_ == NearSearch::blocks
                                    ? m > 2
                                    : how_ == NearSearch::cheaper && m >= few && sorting < sorting_share * every_cost;
        if (!try_blocks) {
            plan(every, top);
            return compare_every_pair(members, varying);
        }

        auto block_of = [&](std::size_t b) {
            return std::span<const uint8_t>(varying).subspan(
                b * varying.size() / blocks, (b + 1) * varying.size() / blocks - b * varying.size() / blocks);
        };
        std::vector<Keyed> keyed;
        // A sample of the members, evenly through them, tells a search whose
        // runs hold most pairs without sorting them all for each block.
        if (how_ == NearSearch::cheaper && m >= 4 * sample_size) {
            std::vector<uint32_t> sample(sample_size);
            for (std::size_t j = 0; j < sample_size; ++j) sample[j] = members[j * m / sample_size];
            uint64_t sampled = 0;
            for (std::size_t b = 0; b < blocks; ++b) {
                sort_by_block(sounds_, sample, block_of(b), keyed);
                for_each_run(keyed, [&](std::size_t first, std::size_t last) { sampled += pairs_of(last - first); });
            }
            if (static_cast<double>(sampled) / static_cast<double>(pairs_of(sample_size)) > most_pairs) {
                plan(every, top);
                return compare_every_pair(members, varying);
            }
        }

        // Each block's members sorted by its bytes; the runs of equal bytes.
        struct Run {
            std::size_t block, first, last;  // in orders[block]
        };
        std::vector<std::vector<uint32_t>> orders(blocks);
        std::vector<Run> runs;
        uint64_t candidates = 0;
        double cost = sorting;
        for (std::size_t b = 0; b < blocks; ++b) {
            sort_by_block(sounds_, members, block_of(b), keyed);
            std::vector<uint32_t>& order = orders[b];
            order.resize(m);
            for (std::size_t j = 0; j < m; ++j) order[j] = keyed[j].sound;
            for_each_run(keyed, [&](std::size_t first, std::size_t last) {
                runs.push_back({b, first, last});
                candidates += pairs_of(last - first);
                cost += every_pair_cost(last - first);
            });
            if (how_ == NearSearch::cheaper && (candidates >= every || cost >= every_cost)) {
                plan(every, top);
                return compare_every_pair(members, varying);
            }
        }
        plan(candidates, top);
        for (const Run& r : runs) {
            const std::span<const uint8_t> block = block_of(r.block);
            const auto before = static_cast<long>(block.data() - varying.data());
            std::vector<uint8_t> rest(varying.begin(), varying.begin() + before);
            rest.insert(rest.end(), varying.begin() + before + static_cast<long>(block.size()), varying.end());
            join(std::span<const uint32_t>(orders[r.block]).subspan(r.first, r.last - r.first), rest, false);
        }
    }

    // Every pair of the members, many at a time; the bytes outside positions
    // are the same in all of them.
    void compare_every_pair(std::span<const uint32_t> members, const std::vector<uint8_t>& positions) {
        const Columns c = columns_of(sounds_, members, positions);
        std::vector<uint32_t> seen(c.stride, UINT32_MAX);
        for (std::size_t j = 0; j < c.members; ++j) seen[j] = sets_.find(members[j]);
        // Members are compared with a tile of others at a time, whose bytes stay
        // in the first-level cache.
        constexpr std::size_t tile = 1024;
        for (std::size_t first = 0; first < c.members && sets_.count > 1; first += tile) {
            Tile t{c,
                   members,
                   first,
                   std::min(c.members, first + tile),
                   static_cast<int8_t>(c.positions - near_),
                   seen.data(),
                   sets_};
            const uint64_t pairs = compare_tile_here(t, wide_);
            compared_ += pairs;
            done_until(done_ + pairs);
        }
    }

    const std::vector<Sound>& sounds_;
    const std::size_t near_;
    const NearSearch how_;
    const bool wide_;
    const NearProgress& progress_;
    Sets sets_;
    std::vector<Padded> padded_;  // each sound
    uint64_t planned_ = 0, compared_ = 0, done_ = 0, next_report_ = 0;
};

}  // namespace

NearSets near_sets(const std::vector<DupesSound>& sounds, std::size_t near, const NearOptions& options) {
    return NearSearchRun(sounds, near, options).run();
}

namespace {

struct Group {
    std::vector<std::size_t> members;  // entries, in the order given
    std::vector<const char*> differ_in;
};

std::vector<Group> find_groups(const std::vector<Entry>& entries, std::size_t near, const NearProgress& progress) {
    // Exact copies first: sorted by sound, then by place, so that each distinct
    // sound is numbered by its first record.
    std::vector<Sound> of_entry(entries.size());
    for (std::size_t e = 0; e < entries.size(); ++e) of_entry[e] = sound_of(*entries[e].record);
    // Sorted as keys of four words, big-endian, in the order of the bytes: the
    // same order as the bytes', without a call to compare them.
    struct SortKey {
        std::array<uint64_t, 4> words;
        std::size_t entry;
    };
    std::vector<SortKey> keys(entries.size());
    for (std::size_t e = 0; e < entries.size(); ++e) {
        keys[e] = {{}, e};
        for (std::size_t b = 0; b < sound_size; ++b)
            keys[e].words[b / 8] |= uint64_t{of_entry[e][b]} << (56 - 8 * (b % 8));
    }
    std::sort(keys.begin(), keys.end(), [](const SortKey& x, const SortKey& y) {
        return x.words != y.words ? x.words < y.words : x.entry < y.entry;
    });
    std::vector<std::size_t> order(entries.size());
    for (std::size_t k = 0; k < keys.size(); ++k) order[k] = keys[k].entry;
    keys = {};
    std::vector<std::size_t> sound_of_entry(entries.size());
    std::vector<Sound> sounds;
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (k == 0 || of_entry[order[k]] != of_entry[order[k - 1]]) sounds.push_back(of_entry[order[k]]);
        sound_of_entry[order[k]] = sounds.size() - 1;
    }
    NearOptions options;
    options.progress = progress;
    const NearSets sets = near_sets(sounds, near, options);
    // Groups in the order of their first record.
    std::vector<std::size_t> group_of_set(sounds.size(), SIZE_MAX);
    std::vector<Group> groups;
    for (std::size_t e = 0; e < entries.size(); ++e) {
        std::size_t& g = group_of_set[sets.first_of[sound_of_entry[e]]];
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

// How far --near has come, on a line of standard error, for a search that
// plans so many pairs that it takes about a second or more, or of so many
// records that reading and sorting them does: on a terminal only, drawn
// again in place at most four times a second and wiped at the end. Whether
// it shows is known before the first comparison, from the records and the
// pairs planned, so that a library shows it or not whatever the machine's
// speed.
class ProgressLine {
public:
    // About a second's comparing 16 bytes at once, half that with AVX2.
    static constexpr uint64_t least_pairs = 2'000'000'000;
    // About a second's reading, sorting by sound and by each block.
    static constexpr std::size_t least_records = 500'000;

    explicit ProgressLine(bool wanted) : wanted_(wanted && isatty(STDERR_FILENO) == 1) {}
    ~ProgressLine() { wipe(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Before the search: its first frame, where the records are that many.
    void begin(std::size_t records) {
        if (!wanted_ || records < least_records) return;
        many_records_ = true;
        char line[96];
        std::snprintf(line, sizeof line, "%s dupes: sorting %zu records", program, records);
        draw(line);
    }
    void update(uint64_t done, uint64_t planned) {
        if (!wanted_ || (planned < least_pairs && !many_records_)) return;
        const auto now = std::chrono::steady_clock::now();
        if (shown_ && now < next_) return;
        next_ = now + std::chrono::milliseconds(250);
        const int percent =
            planned == 0 ? 100 : static_cast<int>(100.0 * static_cast<double>(done) / static_cast<double>(planned));
        char line[96];
        std::snprintf(line, sizeof line, "%s dupes: %d%% of %llu pairs compared", program, percent,
                      static_cast<unsigned long long>(planned));
        draw(line);
    }
    void wipe() {
        if (shown_) std::fprintf(stderr, "\r%*s\r", width_, "");
        shown_ = false;
    }

private:
    void draw(const char* line) {
        // The new frame covers the old: a shorter one is filled out with blanks.
        const int width = static_cast<int>(std::strlen(line));
        std::fprintf(stderr, "\r%s%*s", line, std::max(0, width_ - width), "");
        width_ = std::max(width_, width);
        shown_ = true;
    }
    const bool wanted_;
    bool many_records_ = false;
    bool shown_ = false;
    int width_ = 0;
    std::chrono::steady_clock::time_point next_;
};

// Up to --near 8 a million sounds as collections hold them take a few seconds
// (sounds of a few values a byte take longer, and are not refused). Beyond
// it, where near groups chain most of a collection into one, the blocks
// share so few bytes that the search may come close to every pair: it is
// refused where it plans more pairs than a few seconds compare (every pair
// of 89 000 sounds).
constexpr std::size_t bounded_near = 8;
constexpr uint64_t most_pairs_beyond = 4'000'000'000;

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

    ProgressLine progress(!a.quiet);
    if (near > 0) progress.begin(entries.size());
    const std::vector<Group> groups = find_groups(entries, near, [&](uint64_t done, uint64_t planned) {
        // Refused before the first comparison, from the pairs planned.
        if (done == 0 && near > bounded_near && planned > most_pairs_beyond)
            throw Failure("--near " + std::to_string(near) + " would compare " + std::to_string(planned) +
                          " pairs of sounds here; beyond --near " + std::to_string(bounded_near) + " at most " +
                          std::to_string(most_pairs_beyond) +
                          " are compared (a few seconds): give a smaller --near, or fewer records");
        progress.update(done, planned);
    });
    progress.wipe();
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
