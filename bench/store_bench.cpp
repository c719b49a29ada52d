// What the store costs, each beside the same work without it
// (QDL55_STORE=none), whole processes as a user runs them: the editor
// appending 150 timbres by save As to a library of 10 records (each a new
// version), the editor saving record 1 of a 160-record library 150 times,
// its level changed before each Save timbre, and qdl55tool renaming a record of a 160-record library (each
// run opens the store, records its version and closes it again). The
// per_save_ms and per_command_ms counters are the real time of one save or
// one command; the difference of the store_on and store_off rows is the cost
// of the store. The catalog's: catalog add of 100 000 timbres in 625
// libraries into a new store, the same add again on the unchanged files, and
// catalog find by name and by --like --near 2 over them; per_run_ms is one
// run, peak_MB the largest peak memory of the runs.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_process.h"
#include "tests/support/scratch_directory.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int saves = 150;

// The benchmarks' work folder, with blank tone names: a timbre loaded from a
// library is shown without a message.
struct WorkFolder {
    test::ScratchFolder scratch{"qdl55-store-bench"};
    WorkFolder() { std::ofstream(scratch.path() / "tone0.dat") << std::string(7 + 2 * 128 * 12, ' '); }
    const std::filesystem::path& path() const { return scratch.path(); }
};

const WorkFolder& folder() {
    static const WorkFolder made;
    return made;
}

// count records of distinct names, on the internal tones, every value inside
// the editor's limits, as a user's library holds them.
void write_library(const fs::path& path, int count) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (int k = 0; k < count; ++k) {
        std::string name = "T" + std::to_string(k);
        name.resize(12, ' ');
        out.write(name.data(), 12);
        for (int i = 0; i < 24; ++i) out.put(static_cast<char>(i % 2 == 0 ? name[i / 2] & 0x0F : name[i / 2] >> 4));
        out.put(0);                               // internal tones
        out.put(static_cast<char>(k % 128));      // tone
        out.put(static_cast<char>(20 + k % 80));  // level
        for (int i = 27; i < 50; ++i) out.put(static_cast<char>(1 + (k + i) % 7));
    }
}

// Runs argv in the folder with the settings given, its output thrown away;
// false unless it ends with exit code 0.
bool run(const std::vector<std::string>& argv, const std::vector<std::string>& settings) {
    return bench::run_child(argv, folder().path(), settings).ended_with(0);
}

enum class Store { off, on };

std::string store_setting(Store store) {
    return "QDL55_STORE=" + (store == Store::on ? (folder().path() / "store.sqlite").string() : std::string("none"));
}

// The editor run with the keys of script on a library of records written
// afresh before each run: the time a save, the editor's start and end shared
// out over its saves.
void time_editor_saves(benchmark::State& state, Store store, const std::string& keys, const std::string& script,
                       int records) {
    std::ofstream(folder().path() / keys) << script;
    // Hercules: no title picture to wait for.
    const std::vector<std::string> settings = {store_setting(store), "QDL55_SCREEN=headless", "QDL55_VIDEO=hercules",
                                               "QDL55_KEYS=" + (folder().path() / keys).string()};
    std::chrono::duration<double> total{};
    for (auto _ : state) {
        state.PauseTiming();
        write_library(folder().path() / "LIB.tmb", records);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        if (!run({QDL55_BINARY}, settings)) {
            state.SkipWithError("the editor did not end with exit code 0");
            break;
        }
        total += std::chrono::steady_clock::now() - start;
    }
    state.counters["per_save_ms"] = 1000.0 * total.count() / static_cast<double>(state.iterations()) / saves;
}

void editor_save_as(benchmark::State& state, Store store) {
    std::string script = "alt-f o \"lib\" enter ";
    for (int k = 0; k < saves; ++k) script += "alt-f a \"s" + std::to_string(k) + "\" enter ";
    script += "alt-f q\n";
    time_editor_saves(state, store, "saves.keys", script, 10);
}

// Record 1 loaded, then its level raised and lowered by one in turn, each
// time saved over the record: every save is a change.
void editor_save_timbre(benchmark::State& state, Store store) {
    std::string script = "alt-f o \"lib\" enter alt-f l enter ";
    for (int k = 0; k < saves; ++k)
        script += std::string("l ") + (k % 2 == 0 ? "+" : "-") + " enter enter enter alt-f s ";
    script += "alt-f q\n";
    time_editor_saves(state, store, "save.keys", script, 160);
}

void tool_rename_160(benchmark::State& state, Store store) {
    write_library(folder().path() / "BIG.tmb", 160);
    const std::vector<std::string> settings = {store_setting(store)};
    std::chrono::duration<double> total{};
    int n = 0;
    for (auto _ : state) {
        // Another name each time: every run is a change to record.
        const auto start = std::chrono::steady_clock::now();
        if (!run({QDL55_TOOL_BINARY, "rename", "BIG.tmb", "80", "N" + std::to_string(n++ % 1000)}, settings)) {
            state.SkipWithError("qdl55tool did not end with exit code 0");
            break;
        }
        total += std::chrono::steady_clock::now() - start;
    }
    state.counters["per_command_ms"] = 1000.0 * total.count() / static_cast<double>(state.iterations());
}

// 625 libraries of 160 records, 100 000 timbres of random sounds, named
// "Cnnnnnn", for the catalog.
const fs::path& catalog_folder() {
    static const fs::path made = [] {
        const fs::path f = folder().path() / "music";
        fs::create_directories(f);
        std::mt19937 random(1989);
        for (int file = 0; file < 625; ++file) {
            std::ofstream out(f / ("L" + std::to_string(file) + ".tmb"), std::ios::binary);
            for (int k = 0; k < 160; ++k) {
                std::string name = "C" + std::to_string(file * 160 + k);
                name.resize(12, ' ');
                out.write(name.data(), 12);
                for (int i = 0; i < 24; ++i)
                    out.put(static_cast<char>(i % 2 == 0 ? name[i / 2] & 0x0F : name[i / 2] >> 4));
                for (int i = 0; i < 26; ++i) out.put(static_cast<char>(random() % 16));
            }
        }
        return f;
    }();
    return made;
}

// The real time of the runs and the largest peak memory among them.
struct Timed {
    std::chrono::duration<double> total{};
    long peak_kb = 0;
};

bool timed_run(const std::vector<std::string>& argv, Timed& t) {
    const auto start = std::chrono::steady_clock::now();
    rusage before{};
    getrusage(RUSAGE_CHILDREN, &before);
    const bool ok = run(argv, {store_setting(Store::on)});
    t.total += std::chrono::steady_clock::now() - start;
    rusage after{};
    getrusage(RUSAGE_CHILDREN, &after);
    t.peak_kb = std::max(t.peak_kb, after.ru_maxrss);
    return ok;
}

void report(benchmark::State& state, const Timed& t) {
    state.counters["per_run_ms"] = 1000.0 * t.total.count() / static_cast<double>(state.iterations());
    state.counters["peak_MB"] = static_cast<double>(t.peak_kb) / 1024.0;
}

void catalog_add_new(benchmark::State& state) {
    catalog_folder();
    Timed t;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(folder().path() / "store.sqlite");
        state.ResumeTiming();
        if (!timed_run({QDL55_TOOL_BINARY, "catalog", "add", "music"}, t)) state.SkipWithError("catalog add failed");
    }
    report(state, t);
}

// The catalog of catalog_add_new, unchanged files, and searches in it.
void catalog_run(benchmark::State& state, std::vector<std::string> args) {
    catalog_folder();
    if (!fs::exists(folder().path() / "store.sqlite")) {
        Timed first;
        timed_run({QDL55_TOOL_BINARY, "catalog", "add", "music"}, first);
    }
    args.insert(args.begin(), QDL55_TOOL_BINARY);
    Timed t;
    for (auto _ : state)
        if (!timed_run(args, t)) state.SkipWithError("the command failed");
    report(state, t);
}

}  // namespace

BENCHMARK(catalog_add_new)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(catalog_run, add_unchanged, {"catalog", "add", "music"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(catalog_run, find_by_name, {"catalog", "find", "c12345*"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(catalog_run, find_like_near_2, {"catalog", "find", "--like", "music/L7.tmb", "9", "--near", "2"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(editor_save_as, store_off, Store::off)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(editor_save_as, store_on, Store::on)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(editor_save_timbre, store_off, Store::off)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(editor_save_timbre, store_on, Store::on)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(tool_rename_160, store_off, Store::off)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(tool_rename_160, store_on, Store::on)->Unit(benchmark::kMillisecond)->UseRealTime();
