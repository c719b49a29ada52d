// The MIDI link on the built-in module at wire speed: starting the link, one
// auto-send key to the last byte of its message on the cable, and Read timbre
// from the Enter at the part prompt to the panel and graph drawn. Each figure
// is also given as a ratio to the wire time it cannot beat, and with the CPU
// the whole process (every thread) used for it; a read from a module that
// never answers shows the CPU spent while waiting for it.
#include <benchmark/benchmark.h>

#include <chrono>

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
    state.counters["x_wire"] = total / static_cast<double>(state.iterations()) / wire;
    midi::send_on_request();
    midi::auto_send = midi::AutoSend::not_chosen;
}
BENCHMARK(auto_send_key)->UseManualTime()->Unit(benchmark::kMillisecond);

void read_timbre(benchmark::State& state) {
    bench::open_screen(static_cast<platform::VideoAdapter>(state.range(0)));
    bench::open_midi();
    midi::auto_send = midi::AutoSend::off;
    // 13 bytes of request and 60 of answer, and the module's pause between them.
    constexpr std::size_t answer_bytes = 60;
    const double limit =
        (13 + answer_bytes) * seconds_of(platform::midi_byte_time) + seconds_of(platform::SoundModule::answer_delay);
    const uint16_t enter = platform::make_key(platform::scan::enter, 13);
    double total = 0, answered = 0;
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
        if (timbre::current_timbre[timbre::pos::level] == 0xFF) state.SkipWithError("the timbre did not come");
    }
    count_cpu(state, cpu);
    const auto n = static_cast<double>(state.iterations());
    state.counters["x_wire"] = total / n / limit;
    // The part of it until the answer's last byte was in: the rest is the program's.
    state.counters["answer_x_wire"] = answered / n / limit;
    midi::auto_send = midi::AutoSend::not_chosen;
}
BENCHMARK(read_timbre)
    ->ArgName("adapter")
    ->Arg(static_cast<int>(platform::VideoAdapter::vga))
    ->Arg(static_cast<int>(platform::VideoAdapter::hercules))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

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
