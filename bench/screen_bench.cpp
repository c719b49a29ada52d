// The whole main screen with the current timbre's values and envelope graph,
// drawn into the frame buffer, against one 60 Hz frame.
#include <benchmark/benchmark.h>

#include "bench/bench_machine.h"
#include "editor/main_program.h"
#include "timbre/timbre.h"

namespace {

constexpr double frame_seconds = 1.0 / 60.0;

void main_screen(benchmark::State& state) {
    bench::open_screen(static_cast<platform::VideoAdapter>(state.range(0)));
    double seconds = 0;
    for (auto _ : state) {
        const auto start = bench::Clock::now();
        shell::draw_main_screen();
        timbre::draw_timbre_values();
        timbre::draw_envelope_graph();
        seconds += std::chrono::duration<double>(bench::Clock::now() - start).count();
    }
    state.counters["x_frame"] = seconds / static_cast<double>(state.iterations()) / frame_seconds;
}

BENCHMARK(main_screen)
    ->ArgName("adapter")
    ->Arg(static_cast<int>(platform::VideoAdapter::vga))
    ->Arg(static_cast<int>(platform::VideoAdapter::hercules))
    ->Unit(benchmark::kMicrosecond);

}  // namespace
