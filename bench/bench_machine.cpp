#include "bench/bench_machine.h"

#include <time.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/input/keyboard.h"
#include "platform/midi/sound_module.h"
#include "platform/pc/midi_device.h"
#include "platform/pc/pc.h"
#include "platform/pc/video_device.h"
#include "platform/video/graphics.h"
#include "editor/main_program.h"
#include "editor/program_state.h"
#include "shell/shell.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/scripted_keys.h"
#include "timbre/timbre_data.h"

namespace bench {

namespace fs = std::filesystem;

namespace {

std::atomic<std::size_t> sent_count{0};
std::atomic<Clock::rep> last_sent{0};
std::atomic<Clock::rep> last_received{0};
std::atomic<std::size_t> received_count{0};
std::atomic<bool> module_silent{false};

// Never destroyed: the cable's thread may still hand over bytes while the process ends.
struct Arrivals {
    std::mutex mutex;
    std::condition_variable arrived;
    std::size_t awaited = 0;  // the count a waiter wants: only that one wakes it
    std::size_t awaited_in = 0;
};
Arrivals& arrivals() {
    static Arrivals& a = *new Arrivals;
    return a;
}

// The built-in module behind a note of each byte's arrival.
class TimedModule : public platform::MidiBackend {
public:
    void send(uint8_t byte) override {
        bool awaited = false;
        {
            std::lock_guard<std::mutex> guard(arrivals().mutex);
            last_sent.store(Clock::now().time_since_epoch().count());
            awaited = sent_count.fetch_add(1) + 1 == arrivals().awaited;
        }
        if (awaited) arrivals().arrived.notify_all();
        if (!module_silent.load()) module_.send(byte);
    }
    void start() override {
        module_.deliver = [this](const uint8_t* bytes, std::size_t count) { deliver(bytes, count); };
        module_.deliver_at = [this](const uint8_t* bytes, std::size_t count, Clock::time_point at) {
            deliver_at(bytes, count, at);
        };
        module_.start();
    }

private:
    platform::SoundModule module_;
};

std::string tone_file() {
    std::string file(7, '\0');
    for (int n = 1; n <= 128; ++n) {
        std::string name = "TONE " + std::to_string(n);
        name.resize(12, ' ');
        file += name;
    }
    for (int n = 1; n <= 128; ++n) file += "INTERNAL    ";
    return file;
}

void enter_work_folder() {
    static bool done = false;
    if (done) return;
    done = true;
    static const test::ScratchFolder folder("qdl55-bench");  // removed when the benchmarks end
    std::ofstream(folder.path() / "tone0.dat", std::ios::binary) << tone_file();
    fs::current_path(folder.path());
}

// Each key at the first wait or poll that finds the buffer empty.
test::ScriptedKeys& scripted_keys() {
    // Never destroyed: the keyboard may still ask for keys while the process ends.
    static test::ScriptedKeys& keys = *new test::ScriptedKeys(test::ScriptedKeys::Handover::at_polls_too);
    return keys;
}

void note_received(uint8_t) {
    bool awaited = false;
    {
        std::lock_guard<std::mutex> guard(arrivals().mutex);
        last_received.store(Clock::now().time_since_epoch().count());
        awaited = received_count.fetch_add(1) + 1 == arrivals().awaited_in;
    }
    if (awaited) arrivals().arrived.notify_all();
}

// The benchmarks' PC: a headless screen on adapter and the interface at 0x330,
// started again only when the adapter changes.
void start_bench_pc(platform::VideoAdapter adapter) {
    static std::optional<platform::VideoAdapter> running;
    if (running == adapter) return;
    platform::PcDescription pc{.program = "qdl55_bench",
                               .video = &platform::video_device,
                               .midi = &platform::midi_device,
                               .far_end = [] { return std::make_unique<TimedModule>(); },
                               .midi_received = note_received};
    pc.settings.screen = platform::ScreenKind::headless;
    pc.settings.video = adapter;
    pc.settings.mpu_irq = 2;
    const platform::PcStart started = platform::start_pc(std::move(pc));
    if (!started.started) {
        std::fprintf(stderr, "the benchmarks' PC does not start: %s\n", started.error.c_str());
        std::abort();
    }
    running = adapter;
}

platform::VideoAdapter last_adapter = platform::VideoAdapter::vga;

}  // namespace

void open_screen(platform::VideoAdapter adapter) {
    enter_work_folder();
    // Every benchmark from the start state, on a screen opened afresh for it.
    editor::start_program_state();
    platform::closegraph();
    start_bench_pc(adapter);
    last_adapter = adapter;
    shell::graphics_start();
    const auto timbres = platform::factory_timbres();
    std::copy(timbres[0].begin(), timbres[0].end(), timbre::current_timbre.bytes.begin());
    shell::draw_main_screen();
}

void open_midi() {
    if (!platform::pc_running()) start_bench_pc(last_adapter);
}

std::size_t bytes_to_module() { return sent_count.load(); }

Clock::time_point last_byte_to_module() { return Clock::time_point(Clock::duration(last_sent.load())); }

Clock::time_point wait_bytes_to_module(std::size_t count) {
    std::unique_lock<std::mutex> lock(arrivals().mutex);
    arrivals().awaited = count;
    arrivals().arrived.wait_for(lock, std::chrono::seconds(2), [count] { return sent_count.load() >= count; });
    return last_byte_to_module();
}

void set_module_silent(bool silent) { module_silent.store(silent); }

double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

Clock::time_point last_byte_from_module() { return Clock::time_point(Clock::duration(last_received.load())); }

std::size_t bytes_from_module() { return received_count.load(); }

Clock::time_point wait_bytes_from_module(std::size_t count) {
    std::unique_lock<std::mutex> lock(arrivals().mutex);
    arrivals().awaited_in = count;
    arrivals().arrived.wait_for(lock, std::chrono::seconds(2), [count] { return received_count.load() >= count; });
    return last_byte_from_module();
}

void feed_keys(std::initializer_list<uint16_t> keys, std::function<void()> on_last) {
    test::ScriptedKeys& scripted = scripted_keys();
    scripted.clear();
    scripted.one_by_one(keys);
    // Before the last one is handed over.
    auto last = [on_last = std::move(on_last)] {
        if (scripted_keys().steps_left() == 1 && on_last) on_last();
    };
    scripted.on_wait = last;
    scripted.on_poll = last;
}

}  // namespace bench
