// qdl55tool on libraries of 10 000, 100 000 and 1 000 000 records, made here
// (random names, every parameter a random value within its range, so that no
// two records hold the same sound), each command run as a whole process with
// its output thrown away: export as JSON, dupes --near 2, 8 and 9 (also of
// sounds of random bytes below 16), diff
// against a shuffled copy, verify, and import of a .syx file of that many
// timbres into a library (refused: a library holds 160). import_json reads
// exports of 1 000 and 10 000 records (16 MB, about the most it reads) into a
// new library. records_sort_in_memory is the floor diff and verify are measured
// against: the same records read into memory and sorted by their data, in a
// process of its own. peak_MB is the child's peak resident memory, input_MB
// the size of what it reads (verify finds the records past 160), floor_MB
// this process's own peak, which a child's cannot go below; refused is 1
// where dupes refused the search (beyond --near 8).
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_process.h"
#include "cli/syx.h"
#include "library/library_file.h"
#include "tests/support/scratch_directory.h"
#include "timbre/timbre_data.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Record i, the same whenever it is made again: its generator is seeded by i.
library::LibraryRecord record_number(uint32_t i) {
    std::mt19937 random(i * 2654435761u + 1989);
    library::LibraryRecord r;
    const std::string name = "R" + std::to_string(i);
    r.entry_name = library::typed_entry_name(name);
    timbre::set_timbre_name(r.data, name);
    for (const timbre::Field& f : timbre::fields)
        if (f.shown != timbre::Shown::name)
            r.data[static_cast<std::size_t>(f.position)] =
                static_cast<uint8_t>(f.min + static_cast<int>(random() % static_cast<uint32_t>(f.max - f.min + 1)));
    return r;
}

const test::ScratchFolder& folder() {
    static const test::ScratchFolder made("qdl55-scale-bench");
    return made;
}

std::string sized(const char* stem, long n, const char* ext) { return std::string(stem) + std::to_string(n) + ext; }

// Standard error goes to err.txt in the folder.
bench::ChildRun run(const std::vector<std::string>& argv) {
    return bench::run_child(argv, folder().path(), {}, "err.txt");
}

// The library of n records and its shuffled copy, written a piece at a time
// so that this process stays small.
void make_library(long n) {
    const fs::path lib = folder().path() / sized("L", n, ".tmb");
    if (fs::exists(lib)) return;
    std::vector<uint32_t> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    auto write = [&](const fs::path& path) {
        std::ofstream out(path, std::ios::binary);
        std::vector<library::LibraryRecord> piece;
        for (std::size_t k = 0; k < order.size(); ++k) {
            piece.push_back(record_number(order[k]));
            if (piece.size() == 4096 || k + 1 == order.size()) {
                out.write(reinterpret_cast<const char*>(piece.data()),
                          static_cast<std::streamsize>(piece.size() * sizeof(library::LibraryRecord)));
                piece.clear();
            }
        }
    };
    write(lib);
    std::shuffle(order.begin(), order.end(), std::mt19937(n));
    write(folder().path() / sized("S", n, ".tmb"));
}

// Sounds of random bytes below 16, every byte alike: the blocks of --near
// share more of their values than in the library above.
void make_random16(long n) {
    const fs::path lib = folder().path() / sized("R", n, ".tmb");
    if (fs::exists(lib)) return;
    std::mt19937 random(16);
    std::ofstream out(lib, std::ios::binary);
    for (long k = 0; k < n; ++k) {
        library::LibraryRecord r = record_number(static_cast<uint32_t>(k));
        for (std::size_t p = 24; p < r.data.bytes.size(); ++p) r.data[p] = static_cast<uint8_t>(random() % 16);
        out.write(reinterpret_cast<const char*>(&r), sizeof r);
    }
}

void make_syx(long n) {
    const fs::path syx = folder().path() / sized("T", n, ".syx");
    if (fs::exists(syx)) return;
    std::ofstream out(syx, std::ios::binary);
    std::vector<timbre::TimbreData> piece;
    for (long k = 0; k < n; ++k) {
        piece.push_back(record_number(static_cast<uint32_t>(k)).data);
        if (piece.size() == 4096 || k + 1 == n) {
            const std::vector<uint8_t> bytes = cli::syx_bytes(piece, 1);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            piece.clear();
        }
    }
}

// An export made by the tool itself.
void make_json(long n) {
    const fs::path json = folder().path() / sized("E", n, ".json");
    if (fs::exists(json)) return;
    make_library(n);
    run({QDL55_TOOL_BINARY, "export", sized("L", n, ".tmb"), "--format", "json", "-o", json.filename().string()});
}

// QDL55_BENCH_TOOL names another build of the tool to measure (an older one,
// for the figures before a change); the inputs are the same.
std::string tool_binary() {
    const char* other = std::getenv("QDL55_BENCH_TOOL");
    return other != nullptr && *other != '\0' ? other : QDL55_TOOL_BINARY;
}

double megabytes(const fs::path& p) { return static_cast<double>(fs::file_size(p)) / (1024.0 * 1024.0); }

// expected_exit -1: 0, or 1 with a message (dupes refusing a search), counted
// as refused.
void run_tool(benchmark::State& state, const std::vector<std::string>& args, int expected_exit, const fs::path& input) {
    std::vector<std::string> argv = {tool_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    long peak_kb = 0;
    bool refused = false;
    for (auto _ : state) {
        const bench::ChildRun r = run(argv);
        const int exit = WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1;
        refused = exit == 1 && fs::file_size(folder().path() / "err.txt") > 0;
        if (exit != expected_exit && !(expected_exit == -1 && (exit == 0 || refused))) {
            state.SkipWithError("the program did not end as expected");
            break;
        }
        peak_kb = std::max(peak_kb, r.peak_kb);
    }
    bench::count_peak_memory(state, peak_kb);
    state.counters["input_MB"] = megabytes(folder().path() / input);
    if (expected_exit == -1) state.counters["refused"] = refused ? 1 : 0;
}

long size_of(const benchmark::State& state) { return static_cast<long>(state.range(0)); }

void tool_export_json(benchmark::State& state) {
    const long n = size_of(state);
    make_library(n);
    run_tool(state, {"export", sized("L", n, ".tmb"), "--format", "json", "-o", "-"}, 0, sized("L", n, ".tmb"));
}
void tool_dupes_near(benchmark::State& state) {
    const long n = size_of(state);
    make_library(n);
    run_tool(state, {"dupes", sized("L", n, ".tmb"), "--near", std::to_string(state.range(1))}, -1,
             sized("L", n, ".tmb"));
}
void tool_dupes_near_random16(benchmark::State& state) {
    const long n = size_of(state);
    make_random16(n);
    run_tool(state, {"dupes", sized("R", n, ".tmb"), "--near", std::to_string(state.range(1))}, -1,
             sized("R", n, ".tmb"));
}
void tool_diff_shuffled(benchmark::State& state) {
    const long n = size_of(state);
    make_library(n);
    run_tool(state, {"diff", sized("L", n, ".tmb"), sized("S", n, ".tmb")}, 0, sized("L", n, ".tmb"));
}
void tool_verify(benchmark::State& state) {
    const long n = size_of(state);
    make_library(n);
    run_tool(state, {"verify", sized("L", n, ".tmb")}, 1, sized("L", n, ".tmb"));
}
void tool_import_syx_refused(benchmark::State& state) {
    const long n = size_of(state);
    make_syx(n);
    fs::remove(folder().path() / "NEW.tmb");
    run_tool(state, {"import", sized("T", n, ".syx"), "NEW.tmb"}, 1, sized("T", n, ".syx"));
}
void tool_import_json(benchmark::State& state) {
    const long n = size_of(state);
    make_json(n);
    fs::remove(folder().path() / "NEW.tmb");
    // More than 160 records: refused, once the import has read what it needs.
    run_tool(state, {"import", sized("E", n, ".json"), "NEW.tmb"}, 1, sized("E", n, ".json"));
}

// The floor: the library read into memory and its records sorted by their
// data, in a child of its own so that this process's peak stays low.
void records_sort_in_memory(benchmark::State& state) {
    const long n = size_of(state);
    make_library(n);
    const std::string path = (folder().path() / sized("L", n, ".tmb")).string();
    for (auto _ : state) {
        int pipe_fds[2];
        if (::pipe(pipe_fds) != 0) {
            state.SkipWithError("no pipe");
            break;
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            const auto start = std::chrono::steady_clock::now();
            std::vector<library::LibraryRecord> records(static_cast<std::size_t>(n));
            std::ifstream in(path, std::ios::binary);
            in.read(reinterpret_cast<char*>(records.data()),
                    static_cast<std::streamsize>(records.size() * sizeof(library::LibraryRecord)));
            std::sort(records.begin(), records.end(),
                      [](const library::LibraryRecord& a, const library::LibraryRecord& b) {
                          return a.data.bytes < b.data.bytes;
                      });
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            benchmark::DoNotOptimize(records.data());
            (void)!::write(pipe_fds[1], &seconds, sizeof seconds);
            ::_exit(0);
        }
        ::close(pipe_fds[1]);
        double seconds = 0;
        (void)!::read(pipe_fds[0], &seconds, sizeof seconds);
        ::close(pipe_fds[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        state.SetIterationTime(seconds);
    }
}

void sizes(benchmark::internal::Benchmark* b) {
    for (const long n : {10'000L, 100'000L, 1'000'000L}) b->Arg(n);
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}
void sizes_near(benchmark::internal::Benchmark* b) {
    for (const long near : {2L, 8L, 9L})
        for (const long n : {10'000L, 100'000L, 1'000'000L}) b->Args({n, near});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(tool_export_json)->Apply(sizes);
BENCHMARK(tool_dupes_near)->Apply(sizes_near);
BENCHMARK(tool_dupes_near_random16)->Apply(sizes_near);
BENCHMARK(tool_diff_shuffled)->Apply(sizes);
BENCHMARK(tool_verify)->Apply(sizes);
BENCHMARK(records_sort_in_memory)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(tool_import_syx_refused)->Apply(sizes);
BENCHMARK(tool_import_json)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
