// Library sort in the file itself: a full library of 160 records, a file of
// 10 000 records made by some other program, and 4 000 records arranged so
// that every partition splits off one record only. Each iteration sorts a
// fresh copy of the same unsorted file. The *_calls counters are the system
// calls the file services made for one sort (a seek makes none). The
// *_in_memory runs do the same reads, compares and swaps on a vector of
// records: the floor the file sort is measured against.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "library/library.h"
#include "library/library_file.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/sort_orders.h"

namespace {

namespace fs = std::filesystem;

// Names of random capitals and blanks, as typed at the prompt; a few share
// their first letters so that keys often agree for a while.
std::vector<library::LibraryRecord> random_records(int count) {
    std::mt19937 random(1989);
    std::uniform_int_distribution<int> letter('A', 'Z');
    std::uniform_int_distribution<int> length(1, 12);
    std::uniform_int_distribution<int> byte(0, 127);
    std::vector<library::LibraryRecord> records(static_cast<std::size_t>(count));
    for (auto& r : records) {
        const int n = length(random);
        for (int i = 0; i < 12; ++i)
            r.entry_name[static_cast<std::size_t>(i)] =
                static_cast<uint8_t>(i < n ? letter(random) : (i < 10 ? ' ' : 0));
        for (auto& b : r.data.bytes) b = static_cast<uint8_t>(byte(random));
    }
    return records;
}

// Every partition as lopsided as it can be.
std::vector<library::LibraryRecord> against_the_middle_pivot(int count) {
    const std::vector<int> rank = test::ranks_against_the_middle_pivot(count);
    std::vector<library::LibraryRecord> records(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        const int n = rank[static_cast<std::size_t>(k)];
        const char name[] = {static_cast<char>('A' + n / 676 % 26), static_cast<char>('A' + n / 26 % 26),
                             static_cast<char>('A' + n % 26), 0};
        records[static_cast<std::size_t>(k)].entry_name = library::typed_entry_name(name);
    }
    return records;
}

void write_file(const fs::path& path, const std::vector<library::LibraryRecord>& records) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(records.data(), sizeof(library::LibraryRecord), records.size(), f);
    std::fclose(f);
}

void sort_records_of(benchmark::State& state, const std::vector<library::LibraryRecord>& records) {
    const int count = static_cast<int>(records.size());
    const test::ScratchFolder folder("qdl55-bench");
    const fs::path path = folder.path() / "BENCH.tmb";

    library::SortCounts total;
    platform::FileCallCounts calls;
    for (auto _ : state) {
        state.PauseTiming();
        write_file(path, records);
        platform::DosFile file = platform::dos_open(path.string(), platform::OpenMode::read_write);
        state.ResumeTiming();
        const platform::FileCallCounts before = platform::file_call_counts();
        library::SortCounts counts;
        if (!library::sort_records(file, 0, count - 1, &counts)) state.SkipWithError("sort failed");
        file.close();
        const platform::FileCallCounts after = platform::file_call_counts();
        total.comparisons += counts.comparisons;
        total.reads += counts.reads;
        total.writes += counts.writes;
        calls.reads += after.reads - before.reads;
        calls.writes += after.writes - before.writes;
        calls.maps += after.maps - before.maps;
        calls.status += after.status - before.status;
    }
    using benchmark::Counter;
    state.counters["comparisons"] = Counter(static_cast<double>(total.comparisons), Counter::kAvgIterations);
    state.counters["record_reads"] = Counter(static_cast<double>(total.reads), Counter::kAvgIterations);
    state.counters["record_writes"] = Counter(static_cast<double>(total.writes), Counter::kAvgIterations);
    state.counters["read_calls"] = Counter(static_cast<double>(calls.reads), Counter::kAvgIterations);
    state.counters["write_calls"] = Counter(static_cast<double>(calls.writes), Counter::kAvgIterations);
    state.counters["map_calls"] = Counter(static_cast<double>(calls.maps), Counter::kAvgIterations);
    state.counters["status_calls"] = Counter(static_cast<double>(calls.status), Counter::kAvgIterations);
}

// The file sort's steps on memory: a record copied out for every look, as a
// read from the file would, and both copied in by a swap.
struct MemorySorter {
    std::vector<library::LibraryRecord>& r;

    int compare(int32_t k, std::span<const uint8_t> pivot) {
        const library::LibraryRecord record = r[static_cast<std::size_t>(k)];
        return library::compare_keys(library::sort_key(record), pivot);
    }

    void sort(int32_t lo, int32_t hi) {
        for (;;) {
            const library::LibraryRecord pivot_record = r[static_cast<std::size_t>((int64_t{lo} + hi) / 2)];
            const std::span<const uint8_t> pivot = library::sort_key(pivot_record);
            int32_t i = lo, j = hi;
            do {
                while (compare(i, pivot) < 0 && i < hi) ++i;
                while (compare(j, pivot) > 0 && j > lo) --j;
                if (i <= j) {
                    const library::LibraryRecord a = r[static_cast<std::size_t>(i)];
                    const library::LibraryRecord b = r[static_cast<std::size_t>(j)];
                    r[static_cast<std::size_t>(j)] = a;
                    r[static_cast<std::size_t>(i)] = b;
                    ++i;
                    --j;
                }
            } while (i <= j);
            if (j - lo < hi - i) {
                if (lo < j) sort(lo, j);
                if (i >= hi) return;
                lo = i;
            } else {
                if (i < hi) sort(i, hi);
                if (lo >= j) return;
                hi = j;
            }
        }
    }
};

void sort_in_memory_of(benchmark::State& state, const std::vector<library::LibraryRecord>& records) {
    std::vector<library::LibraryRecord> copy;
    for (auto _ : state) {
        state.PauseTiming();
        copy = records;
        state.ResumeTiming();
        MemorySorter{copy}.sort(0, static_cast<int32_t>(copy.size()) - 1);
        benchmark::DoNotOptimize(copy.data());
    }
}

void sort_in_memory(benchmark::State& state) {
    sort_in_memory_of(state, random_records(static_cast<int>(state.range(0))));
}

void sort_in_memory_against_the_middle_pivot(benchmark::State& state) {
    sort_in_memory_of(state, against_the_middle_pivot(static_cast<int>(state.range(0))));
}

void sort_file(benchmark::State& state) { sort_records_of(state, random_records(static_cast<int>(state.range(0)))); }

void sort_file_against_the_middle_pivot(benchmark::State& state) {
    sort_records_of(state, against_the_middle_pivot(static_cast<int>(state.range(0))));
}

BENCHMARK(sort_file)->Arg(160)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(sort_file_against_the_middle_pivot)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(sort_in_memory)->Arg(160)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(sort_in_memory_against_the_middle_pivot)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
