// Programs the benchmarks run as processes of their own.
#pragma once

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

namespace bench {

struct ChildRun {
    int status = -1;  // as wait gives it; -1 when the program did not start
    long peak_kb = 0;
    bool ended_with(int code) const;
};

// Runs argv in folder with this process's environment less its QDL55_*
// settings, and settings ("NAME=VALUE") instead. The built-in module's state
// and the store are the user's: both are off unless settings name them.
// Standard input and output are /dev/null, standard error goes to
// error_file in folder (or /dev/null). Waits for its end.
ChildRun run_child(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                   const std::vector<std::string>& settings = {}, const char* error_file = nullptr);

// The children's peak memory as peak_MB, and beside it floor_MB, this
// process's own peak, which peak_MB cannot go below.
void count_peak_memory(benchmark::State& state, long child_peak_kb);

}  // namespace bench
