// The start of a DOS program on the virtual PC: the PC its settings describe,
// on the front-end they name.
#pragma once

#include "platform/pc/pc.h"

namespace platform {

// Builds the PC described, with the settings the QDL55_* variables give, and
// runs dos_main on it on the window, the headless screen or the monitor of
// the program on this PC that started it; ends the process with dos_main's
// result. A bad setting ends it with 2, a device that does not start with 1.
// An installed program's disk has the installation's folders as its second
// folders (platform/dos/dos_file.h).
[[noreturn]] void run_on_virtual_pc(PcDescription pc, int (*dos_main)());

}  // namespace platform
