// qdl55tool ports --probe and QDL55_MIDI=auto ask every place at once: the
// whole probe of N devices that never answer (pseudo-terminals nobody reads)
// should take the one second each is given, however large N is.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/midi/midi_ports.h"

namespace {

void probe_places(benchmark::State& state) {
    std::vector<int> masters;
    std::vector<platform::MidiPlace> places;
    for (int i = 0; i < state.range(0); ++i) {
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
            state.SkipWithError("no pseudo-terminal");
            break;
        }
        masters.push_back(master);
        places.push_back({std::string("device:") + ::ptsname(master), platform::PortWay::both, ""});
    }
    double seconds = 0;
    for (auto _ : state) {
        if (places.size() != static_cast<std::size_t>(state.range(0))) break;
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(platform::probe_midi_places(places));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["probe_ms"] = 1000 * seconds / static_cast<double>(state.iterations());
    state.counters["x_wait"] =
        seconds / static_cast<double>(state.iterations()) / std::chrono::duration<double>(platform::probe_wait).count();
    for (const int m : masters) ::close(m);
}
BENCHMARK(probe_places)->Arg(1)->Arg(8)->Arg(32)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
