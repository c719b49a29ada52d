// The MIDI link on the built-in module at wire speed: starting the link, one
// auto-send key to the last byte of its message on the cable, and Read timbre
// from the Enter at the part prompt to the panel and graph drawn. Each figure
// is also given as a ratio to the wire time it cannot beat, and with the CPU
// the whole process (every thread) used for it; a read from a module that
// never answers shows the CPU spent while waiting for it. The auto-send key
// also counts the times a thread of the process went to sleep (and so was
// woken again) per key, and Read timbre is timed again on two cores beside
// two processes that only spin.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "bench/bench_machine.h"
#include "midi/auto_send.h"
#include "midi/midi_commands.h"
#include "midi/midi_state.h"
#include "midi/timbre_transfer.h"
#include "midi/mpu_driver.h"
#include "platform/input/keyboard.h"
#include "platform/midi/mpu401.h"
#include "platform/midi/midi_wire.h"
#include "platform/midi/sound_module.h"
#include "timbre/timbre.h"
#include "timbre/timbre_data.h"

namespace {

using bench::Clock;
using std::chrono::duration;

double seconds_of(Clock::duration d) { return duration<double>(d).count(); }

// Milliseconds of the process's CPU per iteration since cpu_before.
void count_cpu(benchmark::State& state, double cpu_before) {
    state.counters["cpu_ms"] =
        (bench::process_cpu_seconds() - cpu_before) * 1000 / static_cast<double>(state.iterations());
}

// Context switches of every thread of the process so far: the voluntary ones
// (a thread went to sleep, to be woken) and all.
struct Switches {
    long voluntary = 0, all = 0;
};
Switches process_switches() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return {r.ru_nvcsw, r.ru_nvcsw + r.ru_nivcsw};
}

// From the state a transfer leaves the link in when neither sending mode was
// chosen (or with auto-send on): installed, in UART mode. So each start pays
// the reset that the interface does not acknowledge in that mode, as every
// Read timbre but the first does.
void start_link(benchmark::State& state) {
    bench::open_screen(platform::VideoAdapter::hercules);
    bench::open_midi();
    midi::start_midi_link();
    const double cpu = bench::process_cpu_seconds();
    for (auto _ : state) midi::start_midi_link();
    count_cpu(state, cpu);
    midi::release_midi();
}
BENCHMARK(start_link)->Unit(benchmark::kMillisecond);

// The reset the interface does not acknowledge in UART mode: the driver's
// wait for the acknowledgement reads the status port its full 65 535 times,
// finding nothing each time. Each iteration first puts the interface into
// UART mode (acknowledged at once).
void unacknowledged_reset(benchmark::State& state) {
    bench::open_midi();
    midi::mpu_reset();
    for (auto _ : state) {
        midi::mpu_send_command(platform::mpu401::command_uart_mode);
        if (midi::mpu_reset() != 0) state.SkipWithError("the reset was acknowledged");
    }
    state.counters["ns_per_poll"] = benchmark::Counter(65535 * static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(unacknowledged_reset)->Unit(benchmark::kMillisecond);

// Waits until count bytes have reached the module since before; none of the
// benchmarks below sends more than that.
Clock::time_point wire_done(std::size_t before, std::size_t count) {
    return bench::wait_bytes_to_module(before + count);
}

void auto_send_key(benchmark::State& state) {
    bench::open_screen(platform::VideoAdapter::hercules);
    bench::open_midi();
    midi::auto_send = midi::AutoSend::on;
    midi::midi_part = 1;
    midi::start_midi_link();
    const double wire = 11 * seconds_of(platform::midi_byte_time);
    const uint16_t plus = *platform::key_for_char('+');
    const uint16_t minus = *platform::key_for_char('-');
    double total = 0;
    bool up = true;
    const Switches switches = process_switches();
    const double cpu = bench::process_cpu_seconds();
    for (auto _ : state) {
        bench::feed_keys({up ? plus : minus});
        up = !up;
        const std::size_t before = bench::bytes_to_module();
        const auto start = Clock::now();
        timbre::read_edit_key(timbre::pos::level, 0, 127);
        const double took = seconds_of(wire_done(before, 11) - start);
        state.SetIterationTime(took);
        total += took;
    }
    count_cpu(state, cpu);
    const Switches now = process_switches();
    const auto n = static_cast<double>(state.iterations());
    state.counters["wakeups"] = static_cast<double>(now.voluntary - switches.voluntary) / n;
    state.counters["switches"] = static_cast<double>(now.all - switches.all) / n;
    state.counters["x_wire"] = total / n / wire;
    midi::send_on_request();
    midi::auto_send = midi::AutoSend::not_chosen;
}
BENCHMARK(auto_send_key)->UseManualTime()->Unit(benchmark::kMillisecond);

void time_reads(benchmark::State& state, platform::VideoAdapter adapter) {
    bench::open_screen(adapter);
    bench::open_midi();
    midi::auto_send = midi::AutoSend::off;
    // 13 bytes of request and 60 of answer, and the module's pause between them.
    constexpr std::size_t answer_bytes = 60;
    const double limit =
        (13 + answer_bytes) * seconds_of(platform::midi_byte_time) + seconds_of(platform::SoundModule::answer_delay);
    const uint16_t enter = platform::make_key(platform::scan::enter, 13);
    double total = 0, answered = 0, requested = 0;
    const double cpu = bench::process_cpu_seconds();
    for (auto _ : state) {
        Clock::time_point start{};
        timbre::current_timbre[timbre::pos::level] = 0xFF;  // no module sends this
        bench::feed_keys({*platform::key_for_char('1'), enter}, [&] { start = Clock::now(); });
        const std::size_t before = bench::bytes_from_module();
        midi::read_timbre_command();
        const double took = seconds_of(Clock::now() - start);
        state.SetIterationTime(took);
        total += took;
        // The program is done after the 50th data byte; its checksum and end
        // may still be on the way.
        answered += seconds_of(bench::wait_bytes_from_module(before + answer_bytes) - start);
        requested += seconds_of(bench::last_byte_to_module() - start);
        if (timbre::current_timbre[timbre::pos::level] == 0xFF) state.SkipWithError("the timbre did not come");
    }
    count_cpu(state, cpu);
    const auto n = static_cast<double>(state.iterations());
    state.counters["x_wire"] = total / n / limit;
    // The part of it until the answer's last byte was in: the rest is the program's.
    state.counters["answer_x_wire"] = answered / n / limit;
    // And until the request's last byte was at the module.
    state.counters["request_x_wire"] = requested / n / (13 * seconds_of(platform::midi_byte_time));
    midi::auto_send = midi::AutoSend::not_chosen;
}
void read_timbre(benchmark::State& state) { time_reads(state, static_cast<platform::VideoAdapter>(state.range(0))); }
BENCHMARK(read_timbre)
    ->ArgName("adapter")
    ->Arg(static_cast<int>(platform::VideoAdapter::vga))
    ->Arg(static_cast<int>(platform::VideoAdapter::hercules))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Every thread of the process (and those it starts from here on) on cores.
void pin_process(const cpu_set_t& cores) {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return;
    while (const dirent* task = readdir(tasks)) {
        const int tid = std::atoi(task->d_name);
        if (tid > 0) sched_setaffinity(tid, sizeof cores, &cores);
    }
    closedir(tasks);
}

// Two processes that only spin, on the two cores the benchmark keeps to,
// stopped by their ids when it ends (and with it, should it die first).
class BusyNeighbours {
public:
    BusyNeighbours() {
        for (int i = 0; i < 2; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                for (;;) asm volatile("" ::: "memory");
            }
            if (pid > 0) pids_.push_back(pid);
        }
    }
    ~BusyNeighbours() {
        for (pid_t pid : pids_) kill(pid, SIGKILL);
        for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
    }
    BusyNeighbours(const BusyNeighbours&) = delete;
    BusyNeighbours& operator=(const BusyNeighbours&) = delete;
    std::size_t started() const { return pids_.size(); }

private:
    std::vector<pid_t> pids_;
};

// Read timbre with the whole process on two cores and two busy processes
// beside it there: each wake-up of a thread waits for a core.
void read_timbre_busy(benchmark::State& state) {
    bench::open_midi();
    cpu_set_t before;
    CPU_ZERO(&before);
    sched_getaffinity(0, sizeof before, &before);
    if (CPU_COUNT(&before) < 2) {
        state.SkipWithError("fewer than two cores");
        return;
    }
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int core = 0; core < CPU_SETSIZE && CPU_COUNT(&two) < 2; ++core)
        if (CPU_ISSET(core, &before)) CPU_SET(core, &two);
    pin_process(two);
    {
        BusyNeighbours neighbours;
        if (neighbours.started() == 2) time_reads(state, platform::VideoAdapter::hercules);
        else state.SkipWithError("the busy processes did not start");
    }
    pin_process(before);
}
BENCHMARK(read_timbre_busy)->UseManualTime()->Unit(benchmark::kMillisecond);

// A Read from a module that never answers: the link started, the request
// sent, then the whole answer time of waiting for nothing, and the link
// closed. cpu_percent is the share of one core the process used meanwhile.
void silent_module_read(benchmark::State& state) {
    bench::open_screen(platform::VideoAdapter::hercules);
    bench::open_midi();
    midi::auto_send = midi::AutoSend::off;
    bench::set_module_silent(true);
    double cpu_used = 0, waited = 0;
    for (auto _ : state) {
        const double cpu = bench::process_cpu_seconds();
        const auto start = Clock::now();
        if (midi::read_timbre_from_part(1)) state.SkipWithError("a silent module answered");
        waited += seconds_of(Clock::now() - start);
        cpu_used += bench::process_cpu_seconds() - cpu;
    }
    bench::set_module_silent(false);
    state.counters["cpu_percent"] = 100 * cpu_used / waited;
    midi::auto_send = midi::AutoSend::not_chosen;
}
BENCHMARK(silent_module_read)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
