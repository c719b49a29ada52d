// The MIDI interface as a device of the PC: an MPU-401 at 0x330 on the
// interrupt line QDL55_IRQ names, its cable to what QDL55_MIDI names.
#pragma once

#include "platform/pc/pc.h"

namespace platform {

class MidiInterface;

extern const PcDevice midi_device;

// The interface of the running PC; nothing when it has none (QDL55_MIDI=none).
MidiInterface* pc_midi_interface();

}  // namespace platform
