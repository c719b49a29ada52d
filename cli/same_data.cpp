#include "cli/same_data.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace cli {

namespace {

// 32 bits of a hash of the 50 bytes: records that share it are compared whole.
uint32_t data_hash(const timbre::TimbreData& data) {
    uint64_t h = 0x9E3779B97F4A7C15u;
    std::array<uint64_t, 7> words{};
    std::memcpy(words.data(), data.bytes.data(), data.bytes.size());
    for (const uint64_t w : words) {
        h = (h ^ w) * 0xBF58476D1CE4E5B9u;
        h ^= h >> 31;
    }
    return static_cast<uint32_t>(h >> 32);
}

struct Keyed {
    uint32_t hash, place;
};

// Sorted by hash, stable, so that equal hashes keep their places in order: a
// radix sort of three passes, which a comparison sort of millions cannot match.
void sort_by_hash(std::vector<Keyed>& keyed) {
    std::vector<Keyed> other(keyed.size());
    constexpr std::array<int, 3> shifts = {0, 11, 22};
    for (const int shift : shifts) {
        constexpr std::size_t digits = 1 << 11;
        std::array<std::size_t, digits> at{};
        for (const Keyed& k : keyed) ++at[(k.hash >> shift) & (digits - 1)];
        std::size_t sum = 0;
        for (std::size_t& a : at) {
            const std::size_t n = a;
            a = sum;
            sum += n;
        }
        for (const Keyed& k : keyed) other[at[(k.hash >> shift) & (digits - 1)]++] = k;
        keyed.swap(other);
    }
}

}  // namespace

void for_each_same_data(std::span<const library::LibraryRecord* const> records,
                        const std::function<void(std::span<const uint32_t>)>& take) {
    std::vector<Keyed> keyed(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) keyed[i] = {data_hash(records[i]->data), static_cast<uint32_t>(i)};
    sort_by_hash(keyed);
    std::vector<uint32_t> places;
    auto bytes = [&](uint32_t p) -> const std::array<uint8_t, 50>& { return records[p]->data.bytes; };
    // The records are visited in the order of their hashes, all over memory:
    // those a few runs ahead are asked for early.
    constexpr std::size_t ahead = 16;
    for (std::size_t first = 0; first < keyed.size();) {
        for (std::size_t k = first + ahead; k < std::min(first + ahead + 2, keyed.size()); ++k) {
            __builtin_prefetch(records[keyed[k].place]);
            __builtin_prefetch(reinterpret_cast<const char*>(records[keyed[k].place]) + 61);
        }
        std::size_t last = first + 1;
        while (last < keyed.size() && keyed[last].hash == keyed[first].hash) ++last;
        places.clear();
        for (std::size_t k = first; k < last; ++k) places.push_back(keyed[k].place);
        first = last;
        // Two data that share a hash are told apart by their bytes.
        if (std::all_of(places.begin(), places.end(), [&](uint32_t p) { return bytes(p) == bytes(places[0]); })) {
            take(places);
            continue;
        }
        std::stable_sort(places.begin(), places.end(), [&](uint32_t x, uint32_t y) { return bytes(x) < bytes(y); });
        for (std::size_t g = 0; g < places.size();) {
            std::size_t end = g + 1;
            while (end < places.size() && bytes(places[end]) == bytes(places[g])) ++end;
            take(std::span<const uint32_t>(places).subspan(g, end - g));
            g = end;
        }
    }
}

}  // namespace cli
