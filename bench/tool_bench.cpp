// Inputs of a size nobody types, each run as a whole process: qdl55tool
// importing 50 MB of F0 bytes and 50 MB of random bytes as .syx files, diff of
// two libraries of 80 000 records that all hold the same timbre (under one
// name, and under names that never match), dupes of such a library and of
// 80 000 random sounds (exact, and --near 2), dupes --near of 80 000 random
// sounds of 12 values a byte at 16, of 80 000 sounds made to defeat the block
// search at 19 and of 80 000 variations of one sound at 2 and 8, importing
// JSON of the most the import reads (16 MB): a list of 8 million zeros, one
// record of 331 000 unknown keys and as many copies of "index" (8.5 MB), an
// export of 10 240 records (which are more than a library holds, so the import
// ends after its checks), and the editor reading a 10 MB key script that is
// refused at its last line, so that it ends right after the parse. peak_MB is
// the process's peak resident memory, floor_MB the least it can show.
#include <benchmark/benchmark.h>

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/bench_process.h"
#include "cli/json_format.h"
#include "timbre/timbre_data.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A folder with every input, made once for all the benchmarks of this file.
class Inputs {
public:
    Inputs() : folder_(fs::temp_directory_path() / ("qdl55-tool-bench-" + std::to_string(std::random_device{}()))) {
        fs::create_directories(folder_);
        // Written a piece at a time: a child's peak memory is counted from this
        // process's peak before it runs the program (posix_spawn shares the memory
        // until the exec), so this process stays small.
        constexpr int pieces = 50;  // of 1 MB: 50 MB each
        std::mt19937 random(1989);
        std::ofstream f0(folder_ / "f0.syx", std::ios::binary), junk(folder_ / "junk.syx", std::ios::binary);
        std::string piece(1'000'000, '\xF0');
        for (int i = 0; i < pieces; ++i) f0 << piece;
        for (int i = 0; i < pieces; ++i) {
            for (char& c : piece) c = static_cast<char>(random() & 0xFF);
            junk << piece;
        }

        constexpr int records = 80'000;
        std::ofstream same(folder_ / "same.tmb", std::ios::binary), names_a(folder_ / "names_a.tmb", std::ios::binary),
            names_b(folder_ / "names_b.tmb", std::ios::binary);
        for (int i = 0; i < records; ++i) {
            same << record("PIANO");
            names_a << record("A" + std::to_string(i));
            names_b << record("B" + std::to_string(i));
        }
        std::ofstream sounds(folder_ / "sounds.tmb", std::ios::binary);
        for (int i = 0; i < records; ++i) {
            std::string r = record("S" + std::to_string(i));
            for (std::size_t k = 24; k < r.size(); ++k) r[k] = static_cast<char>(random() % 16);
            sounds << r;
        }

        // The sound is the record's last 26 bytes.
        constexpr std::size_t sound_at = 12 + 24;
        std::ofstream twelve(folder_ / "sounds12.tmb", std::ios::binary);
        for (int i = 0; i < records; ++i) {
            std::string r = record("T" + std::to_string(i));
            for (std::size_t k = sound_at; k < r.size(); ++k) r[k] = static_cast<char>(random() % 12);
            twelve << r;
        }
        // Distinct polynomials of degree below 6 modulo 29 at 0 to 25: two agree
        // on at most five bytes, so none is within 19 of another, yet each byte's
        // value is shared by one sound in 29: the runs of the 14 blocks of one
        // byte (of 20) hold nearly half of all pairs, and each run's own blocks
        // again.
        std::ofstream against(folder_ / "against_blocks.tmb", std::ios::binary);
        std::set<uint64_t> taken;
        for (int i = 0; i < records;) {
            std::array<uint64_t, 6> c;
            uint64_t code = 0;
            for (uint64_t& x : c) code = code * 29 + (x = random() % 29);
            if (!taken.insert(code).second) continue;
            std::string r = record("P" + std::to_string(i++));
            for (std::size_t x = 0; x < 26; ++x) {
                uint64_t v = 0;
                for (std::size_t k = c.size(); k-- > 0;) v = (v * x + c[k]) % 29;
                r[sound_at + x] = static_cast<char>(v);
            }
            against << r;
        }
        // One sound with one to four of its bytes changed, to values below 12.
        std::ofstream variations(folder_ / "variations.tmb", std::ios::binary);
        const std::string base = record("V");
        for (int i = 0; i < records; ++i) {
            std::string r = base;
            for (uint32_t c = 1 + random() % 4; c > 0; --c)
                r[sound_at + random() % 26] = static_cast<char>(random() % 12);
            variations << r;
        }

        write_json_inputs();

        std::ofstream keys(folder_ / "keys.txt", std::ios::binary);
        for (int i = 0; i < 5'000'000; ++i) keys << "a ";
        keys << "\nnot-a-key\n";
    }
    ~Inputs() {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    const fs::path& folder() const { return folder_; }

private:
    // The import reads at most 16 MB of JSON: each input is as large as it may
    // be, or as the issue that found its cost had it.
    static constexpr std::size_t most_json = 16 * 1024 * 1024;
    void write_json_inputs() const {
        std::ofstream zeros(folder_ / "zeros.json", std::ios::binary);
        std::string piece;
        for (int i = 0; i < 1024 * 1024; ++i) piece += "0,";
        std::size_t written = 1;
        zeros << '[';
        for (; written + piece.size() + 2 <= most_json; written += piece.size()) zeros << piece;
        zeros << piece.substr(0, (most_json - 2 - written) / 2 * 2) << "0]";

        std::ofstream keys(folder_ / "keys.json", std::ios::binary);
        constexpr int key_count = 331'000;
        keys << "[{";
        for (int i = 0; i < key_count; ++i) keys << "\"u" << i << "\": 0, ";
        for (int i = 0; i < key_count; ++i) keys << (i == 0 ? "" : ", ") << "\"index\": 1";
        keys << "}]\n";

        // An export of 160 records, its records written again and again.
        const std::string text = valid_export();
        const std::string records = text.substr(1, text.size() - 1 - std::string("\n]\n").size());
        std::ofstream json(folder_ / "export.json", std::ios::binary);
        json << '[' << records;
        for (written = 1 + records.size(); written + 1 + records.size() + 3 <= most_json; written += 1 + records.size())
            json << ',' << records;
        json << "\n]\n";
    }
    // Records within every range, so that the checks find nothing.
    static std::string valid_export() {
        cli::Library library;
        for (int r = 0; r < 160; ++r) {
            library::LibraryRecord record;
            const std::string name = "J" + std::to_string(r);
            record.entry_name = library::typed_entry_name(name);
            timbre::set_timbre_name(record.data, name);
            for (const timbre::Field& f : timbre::fields)
                if (f.shown != timbre::Shown::name)
                    record.data[static_cast<std::size_t>(f.position)] =
                        static_cast<uint8_t>(f.min + r % (f.max - f.min + 1));
            library.records.push_back(record);
        }
        std::vector<std::size_t> all(library.records.size());
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
        return cli::library_json(library, all);
    }

    static std::string record(const std::string& name) {
        std::string r = name;
        r.resize(12, '\0');
        for (int i = 0; i < 50; ++i) r += static_cast<char>(1 + i % 15);
        return r;
    }
    fs::path folder_;
};

const Inputs& inputs() {
    static const Inputs made;
    return made;
}

// Runs argv in the inputs' folder with its output thrown away.
bench::ChildRun run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    std::vector<std::string> settings;
    for (const auto& [k, v] : env) settings.push_back(k + "=" + v);
    return bench::run_child(argv, inputs().folder(), settings);
}

void run_benchmark(benchmark::State& state, const std::vector<std::string>& argv,
                   const std::map<std::string, std::string>& env, int expected_exit) {
    inputs();
    long peak_kb = 0;
    for (auto _ : state) {
        const bench::ChildRun r = run(argv, env);
        if (!WIFEXITED(r.status) || WEXITSTATUS(r.status) != expected_exit) {
            state.SkipWithError("the program did not end as expected");
            break;
        }
        peak_kb = std::max(peak_kb, r.peak_kb);
    }
    bench::count_peak_memory(state, peak_kb);
}

// The .syx files hold no timbre: the library is made empty and the exit is 1.
void tool_import_f0_syx(benchmark::State& state) {
    run_benchmark(state, {QDL55_TOOL_BINARY, "import", "f0.syx", "OUT.tmb"}, {}, 1);
}
void tool_import_junk_syx(benchmark::State& state) {
    run_benchmark(state, {QDL55_TOOL_BINARY, "import", "junk.syx", "OUT.tmb"}, {}, 1);
}
void tool_diff_same_names(benchmark::State& state) {
    run_benchmark(state, {QDL55_TOOL_BINARY, "diff", "same.tmb", "same.tmb"}, {}, 0);
}
void tool_diff_other_names(benchmark::State& state) {
    run_benchmark(state, {QDL55_TOOL_BINARY, "diff", "names_a.tmb", "names_b.tmb"}, {}, 1);
}
void tool_dupes_one_sound(benchmark::State& state) {
    run_benchmark(state, {QDL55_TOOL_BINARY, "dupes", "names_a.tmb"}, {}, 1);
}
void tool_dupes_one_sound_near(benchmark::State& state) {
    run_benchmark(state, {QDL55_TOOL_BINARY, "dupes", "names_a.tmb", "--near", "2"}, {}, 1);
}
void tool_dupes_random_sounds(benchmark::State& state) {
    run_benchmark(state, {QDL55_TOOL_BINARY, "dupes", "sounds.tmb"}, {}, 0);
}
void tool_dupes_random_sounds_near(benchmark::State& state) {
    run_benchmark(state, {QDL55_TOOL_BINARY, "dupes", "sounds.tmb", "--near", "2"}, {}, 0);
}
void tool_import_json_zeros(benchmark::State& state) {
    run_benchmark(state, {QDL55_TOOL_BINARY, "import", "zeros.json", "OUT.tmb"}, {}, 1);
}
void tool_import_json_keys(benchmark::State& state) {
    run_benchmark(state, {QDL55_TOOL_BINARY, "import", "keys.json", "OUT.tmb"}, {}, 1);
}
void tool_import_json_export(benchmark::State& state) {
    run_benchmark(state, {QDL55_TOOL_BINARY, "import", "export.json", "OUT.tmb"}, {}, 1);
}
void tool_dupes_random12_near16(benchmark::State& state) {
    run_benchmark(state, {QDL55_TOOL_BINARY, "dupes", "sounds12.tmb", "--near", "16"}, {}, 1);
}
void tool_dupes_against_blocks_near19(benchmark::State& state) {
    run_benchmark(state, {QDL55_TOOL_BINARY, "dupes", "against_blocks.tmb", "--near", "19"}, {}, 0);
}
void tool_dupes_variations_near2(benchmark::State& state) {
    run_benchmark(state, {QDL55_TOOL_BINARY, "dupes", "variations.tmb", "--near", "2"}, {}, 1);
}
void tool_dupes_variations_near8(benchmark::State& state) {
    run_benchmark(state, {QDL55_TOOL_BINARY, "dupes", "variations.tmb", "--near", "8"}, {}, 1);
}
void editor_key_script_parse(benchmark::State& state) {
    run_benchmark(state, {QDL55_BINARY}, {{"QDL55_SCREEN", "headless"}, {"QDL55_KEYS", "keys.txt"}}, 2);
}

BENCHMARK(tool_import_f0_syx)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(tool_import_junk_syx)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(tool_diff_same_names)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(tool_diff_other_names)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(tool_dupes_one_sound)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(tool_dupes_one_sound_near)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(tool_dupes_random_sounds)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(tool_dupes_random_sounds_near)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(tool_import_json_zeros)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(tool_import_json_keys)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(tool_import_json_export)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(tool_dupes_random12_near16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(tool_dupes_against_blocks_near19)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(tool_dupes_variations_near2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(tool_dupes_variations_near8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(editor_key_script_parse)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
