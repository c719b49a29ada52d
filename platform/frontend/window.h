// The window front-end: the PC's monitor, keyboard and speaker in an SDL2
// window. The window itself is a module (window_module.h), loaded by
// window_open, so that a program that opens no window never loads SDL2.
#pragma once

#include <string>

namespace platform {

// Loads the window module and opens the window (on the main thread). On
// failure returns false with the reason: a module that cannot be loaded is
// named with the loader's reason.
bool window_open(const char* title, std::string& error);
// Runs the window on the main thread until window_request_exit; then closes it
// and returns the exit code given there.
int window_run();
// Thread-safe: asks the window to close and the process to end with code.
void window_request_exit(int code);

}  // namespace platform
