#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/headless_screen.h"
#include "platform/host_link.h"
#include "platform/machine.h"
#include "platform/midi_machine.h"
#include "platform/sdl_window.h"
#include "platform/video_bios.h"

namespace platform {

namespace {

bool window_mode = false;
std::thread::id main_thread;

}  // namespace

void exit_process(int code) {
    drain_midi_output();
    std::fflush(stdout);
    std::fflush(stderr);
    if (window_mode && std::this_thread::get_id() != main_thread) {
        // The main thread owns the window: it closes it and ends the process.
        window_request_exit(code);
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    std::exit(code);
}

void run_on_virtual_pc(const char* program, int (*dos_main)(), Expansion expansion) {
    main_thread = std::this_thread::get_id();
    std::string error;
    const auto settings = read_machine_settings(error);
    if (!settings) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        std::exit(2);
    }
    set_machine(*settings);
    if (!open_sound_log(*settings, error) ||
        (expansion == Expansion::midi_interface && !open_midi_files(*settings, error))) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        std::exit(2);
    }
    if (expansion == Expansion::midi_interface && !start_midi_hardware(error)) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        std::exit(1);
    }

    if (const auto host = host_descriptor()) {
        // Started by a program on this PC: its monitor and keyboard are this program's too.
        set_start_video_mode(connect_to_host(*host));
        exit_process(dos_main());
    }

    if (settings->screen == ScreenKind::headless) {
        if (!headless_start(settings->key_script_path, error)) {
            std::fprintf(stderr, "%s: %s\n", program, error.c_str());
            std::exit(2);
        }
        exit_process(dos_main());
    }

    if (!window_open(program, error)) {
        std::fprintf(stderr, "%s: cannot open a window: %s\n", program, error.c_str());
        std::exit(1);
    }
    window_mode = true;
    std::thread dos([dos_main] { exit_process(dos_main()); });
    dos.detach();
    const int code = window_run();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

}  // namespace platform
