// The MIDI link on the built-in module at wire speed: starting the link, one
// auto-send key to the last byte of its message on the cable, and Read timbre
// from the Enter at the part prompt to the panel and graph drawn. Each figure
// is also given as a ratio to the wire time it cannot beat.
#include <benchmark/benchmark.h>

#include <thread>

#include "bench/bench_machine.h"
#include "midi/auto_send.h"
#include "midi/midi_commands.h"
#include "midi/midi_state.h"
#include "midi/timbre_transfer.h"
#include "midi/mpu_driver.h"
#include "platform/input/keyboard.h"
#include "platform/midi/midi_wire.h"
#include "platform/midi/sound_module.h"
#include "timbre/timbre.h"
#include "timbre/timbre_data.h"

namespace {

using bench::Clock;
using std::chrono::duration;

double seconds_of(Clock::duration d) { return duration<double>(d).count(); }

void start_link(benchmark::State& state) {
    bench::open_screen(platform::VideoAdapter::hercules);
    bench::open_midi();
    for (auto _ : state) {
        midi::start_midi_link();
        state.PauseTiming();
        midi::release_midi();
        state.ResumeTiming();
    }
}
BENCHMARK(start_link)->Unit(benchmark::kMillisecond);

// Waits until count bytes have reached the module since before; none of the
// benchmarks below sends more than that.
Clock::time_point wire_done(std::size_t before, std::size_t count) {
    const auto limit = Clock::now() + std::chrono::seconds(2);
    while (bench::bytes_to_module() < before + count && Clock::now() < limit) std::this_thread::yield();
    return bench::last_byte_to_module();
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
    const double limit = 73 * seconds_of(platform::midi_byte_time) + seconds_of(platform::SoundModule::answer_delay);
    const uint16_t enter = platform::make_key(platform::scan::enter, 13);
    double total = 0, answered = 0;
    for (auto _ : state) {
        Clock::time_point start{};
        timbre::current_timbre[timbre::pos::level] = 0xFF;  // no module sends this
        bench::feed_keys({*platform::key_for_char('1'), enter}, [&] { start = Clock::now(); });
        midi::read_timbre_command();
        const double took = seconds_of(Clock::now() - start);
        state.SetIterationTime(took);
        total += took;
        answered += seconds_of(bench::last_byte_from_module() - start);
        if (timbre::current_timbre[timbre::pos::level] == 0xFF) state.SkipWithError("the timbre did not come");
    }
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

}  // namespace
