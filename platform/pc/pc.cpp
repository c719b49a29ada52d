#include "platform/pc/pc.h"

#include <array>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/bus/cpu.h"
#include "platform/bus/io_bus.h"
#include "platform/bus/pic8259.h"
#include "platform/bus/pit_timer.h"
#include "platform/input/keyboard.h"
#include "platform/machine/exit.h"

namespace platform {

namespace {

// The board: what every PC has.
std::optional<PortRegistration> pic_ports;
std::optional<PortRegistration> pit_ports;

bool check_speaker(MachineSettings& settings, std::string& error, std::string&) {
    return open_sound_log(settings, error);
}
const PcDevice speaker_device{"speaker", check_speaker, nullptr, nullptr, nullptr, nullptr};

bool start_pic(const PcDescription&, std::string&) {
    cpu::reset_vectors();
    master_pic().reset();
    pic_ports.emplace(install_pic());
    return true;
}
void close_pic() { pic_ports.reset(); }
const PcDevice pic_device{"8259 interrupt controller", nullptr, start_pic, nullptr, nullptr, close_pic};

bool start_pit(const PcDescription&, std::string&) {
    pit_timer() = PitTimer{};
    pit_ports.emplace(install_pit());
    return true;
}
void close_pit() { pit_ports.reset(); }
const PcDevice pit_device{"8253 timer", nullptr, start_pit, nullptr, nullptr, close_pit};

// An empty type-ahead buffer; what feeds it is the front-end's (a key script,
// the window, the host), connected after the start.
void close_keyboard() { keyboard().flush(); }
bool start_keyboard(const PcDescription&, std::string&) {
    close_keyboard();
    return true;
}
const PcDevice keyboard_device{"keyboard", nullptr, start_keyboard, nullptr, nullptr, close_keyboard};

bool start_interrupts(const PcDescription&, std::string&) {
    cpu::start_interrupt_thread();
    return true;
}
void stop_interrupts() { cpu::end_interrupts(); }
const PcDevice interrupt_device{"interrupt thread", nullptr, start_interrupts, nullptr, stop_interrupts, nullptr};

struct Pc {
    PcDescription description;
    std::vector<const PcDevice*> started;  // in the order they started
};
Pc* running = nullptr;

// In the order they start.
std::vector<const PcDevice*> devices_of(const PcDescription& d) {
    std::vector<const PcDevice*> devices{&speaker_device, &pic_device};
    if (d.timer) devices.push_back(&pit_device);
    if (d.video) devices.push_back(d.video);
    devices.push_back(&keyboard_device);
    if (d.midi) devices.push_back(d.midi);
    if (d.interrupt_thread) devices.push_back(&interrupt_device);
    return devices;
}

// A way out: the threads end, in the reverse order; the memory is left to the
// process's end, since the way out may be taken while the program is inside
// a device.
void stop_pc_threads() {
    if (!running) return;
    for (auto d = running->started.rbegin(); d != running->started.rend(); ++d)
        if ((*d)->stop) (*d)->stop();
}

void flush_devices(const Pc& pc) {
    for (const PcDevice* d : pc.started)
        if (d->flush) d->flush();
}

void flush_at_exit() {
    if (running) flush_devices(*running);
}

void take_down(Pc& pc) {
    flush_devices(pc);
    for (auto d = pc.started.rbegin(); d != pc.started.rend(); ++d)
        if ((*d)->stop) (*d)->stop();
    for (auto d = pc.started.rbegin(); d != pc.started.rend(); ++d)
        if ((*d)->close) (*d)->close();
    pc.started.clear();
}

}  // namespace

PcStart start_pc(PcDescription description) {
    stop_pc();
    PcStart result;
    const std::vector<const PcDevice*> devices = devices_of(description);
    for (const PcDevice* d : devices) {
        if (d->check && !d->check(description.settings, result.error, result.warning)) {
            result.bad_setting = true;
            return result;
        }
    }
    set_machine(description.settings);

    auto pc = std::make_unique<Pc>();
    pc->description = std::move(description);
    for (const PcDevice* d : devices) {
        if (d->start && !d->start(pc->description, result.error)) {
            take_down(*pc);
            return result;
        }
        pc->started.push_back(d);
    }
    running = pc.release();

    static bool way_out_set = false;
    if (!way_out_set) {
        way_out_set = true;
        // Every way out lets the bytes still on their way leave, then ends
        // the threads before the exit destroys what they use (the
        // controller, the bus, the logs, the settings, all made by now).
        at_exit_flush(flush_at_exit);
        at_exit_stop(stop_pc_threads);
        std::atexit(stop_pc_threads);
    }
    result.started = true;
    return result;
}

void flush_pc() {
    if (running) flush_devices(*running);
}

void stop_pc() {
    if (!running) return;
    take_down(*running);
    delete running;
    running = nullptr;
}

bool reset_pc(std::string& error) {
    if (!running) return false;
    PcDescription description = running->description;
    PcStart again = start_pc(std::move(description));
    error = again.error;
    return again.started;
}

bool pc_running() { return running != nullptr; }

}  // namespace platform
