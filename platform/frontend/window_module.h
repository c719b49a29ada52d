// Between a program and the window module (qdl55-window.so: the SDL2 window,
// its keys, its sound and its X11 help), which the program loads only when it
// opens a window. The module is linked with SDL2 and X11 and with nothing of
// the PC: what it needs of the PC comes in the WindowHost the program gives
// it, and the program reaches the module only through its WindowModule.
#pragma once

#include <cstdint>
#include <string>

#include "platform/machine/host_module.h"

namespace platform {

class Display;

constexpr const char* window_module_file = "qdl55-window.so";
constexpr const char* window_module_entry = "qdl55_window_module";
// Raised whenever the records below change, or Display and Picture, which the
// window reads through the display's inline members: a module of another build
// is refused rather than misread.
constexpr uint32_t window_module_version = 1;

// What the window may do with the PC, all from the main thread. The PC calls
// the functions the window hands it on threads of its own: the change
// listener on the drawing thread after each change, tone on the program's
// thread (0 Hz: silent).
struct WindowHost {
    Display* display;  // the picture, read under the display's lock
    void (*set_change_listener)(void (*listener)());
    void (*set_tone_output)(void (*tone)(unsigned hz));
    void (*push_key)(uint16_t key);  // into the type-ahead buffer (lost when it is full)
    void (*press_break)();
    void (*push_quit_request)();  // the close button: the program decides whether to end
};

struct WindowModule : ModuleTable {
    // Opens the window (on the main thread) with the PC's picture in it. On
    // failure returns false with the reason.
    bool (*open)(const char* title, const WindowHost& host, std::string& error);
    // Runs the window on the main thread until request_exit; then closes it
    // and returns the exit code given there.
    int (*run)();
    // Thread-safe: asks the window to close and the process to end with code.
    void (*request_exit)(int code);
};

}  // namespace platform
