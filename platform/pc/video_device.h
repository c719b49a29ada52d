// The video adapter as a device of the PC: the adapter QDL55_VIDEO names on
// the bus, and its BIOS started in the monitor's mode.
#pragma once

#include "platform/pc/pc.h"

namespace platform {

extern const PcDevice video_device;

}  // namespace platform
