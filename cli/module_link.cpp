#include "cli/module_link.h"

#include <cstdio>
#include <thread>

#include "cli/tool.h"
#include "midi/exclusive.h"
#include "midi/midi_state.h"
#include "midi/mpu_driver.h"
#include "midi/timbre_transfer.h"
#include "platform/machine/machine.h"
#include "platform/pc/midi_device.h"

namespace cli {

namespace {

std::string cable() { return "QDL55_MIDI=" + platform::shown(platform::machine_settings().midi); }

}  // namespace

ModuleLink::ModuleLink() {
    std::string error;
    auto settings = platform::read_machine_settings(error);
    if (!settings) throw SettingError(error);
    // A PC without a screen: its board and the MIDI interface.
    const platform::PcStart started =
        platform::start_pc({.program = program, .settings = *settings, .midi = &platform::midi_device});
    if (started.bad_setting) throw SettingError(started.error);
    if (!started.warning.empty()) std::fprintf(stderr, "%s: %s\n", program, started.warning.c_str());
    if (!started.started) throw Failure(started.error);
    // Every transfer leaves the interface released, as the editor does without auto-send.
    midi::auto_send = midi::AutoSend::off;
    if (!midi::open_midi_link()) {
        platform::stop_pc();
        throw Failure("no MIDI interface answered at port 0x330 (" + cable() + ")");
    }
}

ModuleLink::~ModuleLink() {
    // The last bytes handed to the interface are still on the cable.
    platform::flush_pc();
    midi::release_midi();
    platform::stop_pc();
}

std::optional<timbre::TimbreData> ModuleLink::try_read(int part) {
    timbre::TimbreData data;
    if (!midi::read_part_timbre(part, data)) return std::nullopt;
    return data;
}

timbre::TimbreData ModuleLink::read(int part) {
    const std::optional<timbre::TimbreData> data = try_read(part);
    if (!data)
        throw Failure("part " + std::to_string(part) + ": the module did not answer within " +
                      std::to_string(midi::answer_timeout.count()) + " ms (" + cable() + ")");
    return *data;
}

void ModuleLink::send(int part, const timbre::TimbreData& data) { midi::send_part_timbre(part, data); }

void ModuleLink::send_bytes(std::span<const uint8_t> bytes) {
    for (const uint8_t b : bytes) midi::mpu_put_byte(b);
}

void ModuleLink::wait_after_sending(std::chrono::milliseconds pause) {
    platform::flush_pc();
    std::this_thread::sleep_for(pause);
}

}  // namespace cli
