// Starting a program and waiting for it, as DOS's EXEC does.
#pragma once

#include <string>

namespace platform {

// Looks in the current directory (never along PATH) for name, then name.COM,
// then name.EXE (in any letter case, the exact name first), and when none is
// there, in the same way in the second folder for programs (dos_file.h); runs
// the first that is a regular file without arguments, in the current
// directory and with this process's environment, and waits for it. Returns
// its exit code, or -1 when none could be started.
int run_program(const std::string& name);

// One line on standard error for a program that run_program found in neither
// place, naming both, as report_missing_file does for a file.
void report_missing_program(const std::string& name);

}  // namespace platform
