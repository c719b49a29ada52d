#include "platform/machine/platform.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <pthread.h>

#include "platform/frontend/headless_screen.h"
#include "platform/frontend/host_link.h"
#include "platform/machine/machine.h"
#include "platform/midi/midi_machine.h"
#include "platform/frontend/sdl_window.h"
#include "platform/machine/termination.h"
#include "platform/video/video_bios.h"

namespace platform {

namespace {

// Atomic: the signals' thread reads them too.
std::atomic<bool> window_mode{false};
std::atomic<std::thread::id> main_thread;
std::atomic<int> ending_signal{0};   // the signal the window's end is for

void flush_output() {
    drain_midi_output();
    std::fflush(stdout);
    std::fflush(stderr);
}

// The main thread owns the window: it closes it and ends the process.
[[noreturn]] void leave_through_window(int code) {
    window_request_exit(code);
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

[[noreturn]] void die_by(int signal) {
    std::signal(signal, SIG_DFL);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal);
    pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
    std::raise(signal);
    std::_Exit(128 + signal);
}

}  // namespace

void exit_process(int code) {
    flush_output();
    if (window_mode && std::this_thread::get_id() != main_thread.load()) leave_through_window(code);
    std::exit(code);
}

void end_by_signal(int signal) {
    flush_output();
    if (window_mode && std::this_thread::get_id() != main_thread.load()) {
        ending_signal.store(signal);
        leave_through_window(128 + signal);
    }
    die_by(signal);
}

void run_on_virtual_pc(const char* program, int (*dos_main)(), Expansion expansion) {
    main_thread = std::this_thread::get_id();
    std::string error;
    auto settings = read_machine_settings(error);
    if (!settings) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        std::exit(2);
    }
    std::string warning;
    if (!open_sound_log(*settings, error) ||
        (expansion == Expansion::midi_interface && !open_midi_files(*settings, error, warning))) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        std::exit(2);
    }
    if (!warning.empty()) std::fprintf(stderr, "%s: %s\n", program, warning.c_str());
    set_machine(*settings);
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
    if (const int signal = ending_signal.load()) die_by(signal);
    std::_Exit(code);
}

}  // namespace platform
