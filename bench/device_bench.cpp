// A raw device that went away: the reader looks for it again by its path, and
// costs the process next to no CPU while it is absent. The figures: CPU time
// of the whole process per second of absence, and tries per second. And a
// device that never stops sending (/dev/zero) on an interface of its own: the
// share of a core the process uses while it floods, and the bytes that cross
// and that are lost a second.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "bench/bench_machine.h"
#include "platform/midi/midi_interface.h"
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

void device_flood(benchmark::State& state) {
    // On the benchmarks' PC, beside its own interface at 0x330, on a line of its own.
    bench::open_midi();
    platform::MidiInterface interface(5, 0x300);
    std::atomic<std::size_t> crossed{0};
    interface.on_receive = [&crossed](uint8_t) { crossed.fetch_add(1); };
    std::string error;
    auto device = platform::open_midi_device("/dev/zero", error);
    if (!device) {
        state.SkipWithError(error.c_str());
        return;
    }
    interface.connect(std::move(device));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the backlog fills first
    double cpu = 0, flooded = 0, in = 0, lost = 0;
    for (auto _ : state) {
        const double cpu_before = process_cpu_seconds();
        const std::size_t crossed_before = crossed.load();
        const std::size_t lost_before = interface.cable().dropped_bytes() + interface.mpu().dropped_bytes();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        cpu += process_cpu_seconds() - cpu_before;
        flooded += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        in += static_cast<double>(crossed.load() - crossed_before);
        lost += static_cast<double>(interface.cable().dropped_bytes() + interface.mpu().dropped_bytes() - lost_before);
    }
    state.counters["cpu_percent"] = 100 * cpu / flooded;
    state.counters["in_per_s"] = in / flooded;
    state.counters["lost_per_s"] = lost / flooded;
}
BENCHMARK(device_flood)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
