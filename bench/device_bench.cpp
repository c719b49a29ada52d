// A raw device that went away: the reader looks for it again by its path, and
// costs the process next to no CPU while it is absent. The figures: CPU time
// of the whole process per second of absence, and tries per second.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/midi/midi_machine.h"
#include "platform/midi/midi_wire.h"

namespace {

namespace fs = std::filesystem;

double process_cpu_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void absent_device(benchmark::State& state) {
    std::string folder = (fs::temp_directory_path() / "qdl_bench_XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const fs::path link = fs::path(folder) / "module";
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        state.SkipWithError("no pseudo-terminal");
        fs::remove_all(folder);
        return;
    }
    fs::create_symlink(::ptsname(master), link);
    platform::MidiWire wire;
    wire.set_receiver([](uint8_t) {});
    std::string error;
    auto device = platform::open_midi_device(link.string(), error);
    if (!device) {
        state.SkipWithError(error.c_str());
        ::close(master);
        fs::remove_all(folder);
        return;
    }
    wire.attach(std::move(device));
    // Gone for good: the link names nothing, the terminal hangs up.
    fs::remove(link);
    ::close(master);

    double cpu = 0, absent = 0, tries = 0;
    for (auto _ : state) {
        const unsigned attempts = platform::midi_device_reopens().attempts;
        const double cpu_before = process_cpu_seconds();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        cpu += process_cpu_seconds() - cpu_before;
        absent += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        tries += platform::midi_device_reopens().attempts - attempts;
    }
    state.counters["cpu_ms_per_s"] = 1000 * cpu / absent;
    state.counters["tries_per_s"] = tries / absent;
    fs::remove_all(folder);
}
BENCHMARK(absent_device)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
