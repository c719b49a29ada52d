// The far ends of the MIDI interface's cable that QDL55_MIDI names, and the
// files its settings name.
#pragma once

#include <memory>
#include <string>

#include "platform/machine/machine.h"
#include "platform/midi/midi_device.h"
#include "platform/midi/midi_wire.h"
#include "platform/midi/sequencer_port.h"
#include "platform/midi/sound_module.h"

namespace platform {

// The MIDI log and the built-in module's state file, opened or looked at
// before the program starts as far as its cable uses them, so that a path
// that cannot be used is a bad setting like an unknown value, with the reason
// in error: a log must take lines at
// once, the state file must be a regular file the module can read and
// replace (or be missing from a folder that takes new files). The standard
// state file is not the user's choice: when it cannot be used the module
// keeps its memory for this run only, settings say so, and warning tells why.
bool open_midi_files(MachineSettings& settings, std::string& error, std::string& warning);

// The far end QDL55_MIDI names (none for "none"), opened; on failure (a
// device that cannot be opened) nothing, with a line naming it and the reason.
std::unique_ptr<MidiBackend> open_midi_backend(const MidiBackendSetting& midi, const std::string& state_path,
                                               std::string& error);
}  // namespace platform
