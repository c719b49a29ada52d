// The window front-end: the PC's monitor, keyboard and speaker in an SDL2 window.
#pragma once

#include <string>

namespace platform {

// Opens the window (on the main thread). On failure returns false with the reason.
bool window_open(const char* title, std::string& error);
// Runs the window on the main thread until window_request_exit; then closes it
// and returns the exit code given there.
int window_run();
// Thread-safe: asks the window to close and the process to end with code.
void window_request_exit(int code);

}  // namespace platform
