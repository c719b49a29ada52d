// A serial or raw MIDI device as the far end of the cable (QDL55_MIDI=device:PATH).
#pragma once

#include <memory>
#include <string>

#include "platform/midi/midi_wire.h"

namespace platform {

// Opens the device; on failure nothing, with a line naming it and the reason.
std::unique_ptr<MidiBackend> open_midi_device(const std::string& path, std::string& error);
// A device that goes away (a hang-up, a read error) is opened again by its
// path, at most every 250 ms, until it opens; these count, for the whole
// process, the tries and the successes.
struct MidiDeviceReopens {
    unsigned attempts = 0;
    unsigned opened = 0;
};
MidiDeviceReopens midi_device_reopens();

}  // namespace platform
