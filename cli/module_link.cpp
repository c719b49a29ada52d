#include "cli/module_link.h"

#include <cstdio>
#include <thread>

#include "cli/tool.h"
#include "midi/exclusive.h"
#include "midi/midi_state.h"
#include "midi/mpu_driver.h"
#include "midi/timbre_transfer.h"
#include "platform/machine/machine.h"
#include "platform/midi/midi_machine.h"

namespace cli {

namespace {

std::string cable() { return "QDL55_MIDI=" + platform::shown(platform::machine_settings().midi); }

}  // namespace

ModuleLink::ModuleLink() {
    std::string error;
    auto settings = platform::read_machine_settings(error);
    if (!settings) throw SettingError(error);
    std::string warning;
    if (!platform::open_midi_files(*settings, error, warning)) throw SettingError(error);
    if (!warning.empty()) std::fprintf(stderr, "%s: %s\n", program, warning.c_str());
    platform::set_machine(*settings);
    if (!platform::start_midi_hardware(error)) throw Failure(error);
    // Every transfer leaves the interface released, as the editor does without auto-send.
    midi::auto_send = midi::AutoSend::off;
    if (!midi::open_midi_link()) throw Failure("no MIDI interface answered at port 0x330 (" + cable() + ")");
}

ModuleLink::~ModuleLink() {
    // The last bytes handed to the interface are still on the cable.
    platform::drain_midi_output();
    midi::release_midi();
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
    platform::drain_midi_output();
    std::this_thread::sleep_for(pause);
}

}  // namespace cli
