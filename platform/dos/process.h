// Starting a program and waiting for it, as DOS's EXEC does.
#pragma once

#include <string>

namespace platform {

// Looks in the current directory only (never along PATH) for name, then
// name.COM, then name.EXE (in any letter case, the exact name first), runs the
// first that exists without arguments and with this process's environment, and
// waits for it. Returns its exit code, or -1 when none could be started.
int run_program(const std::string& name);

}  // namespace platform
