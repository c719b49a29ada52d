#include "platform/frontend/start_up.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/dos/dos_file.h"
#include "platform/dos/host_link.h"
#include "platform/frontend/headless_screen.h"
#include "platform/frontend/window.h"
#include "platform/machine/exit.h"
#include "platform/machine/installation.h"
#include "platform/machine/machine.h"

namespace platform {

namespace {

[[noreturn]] void fail(const char* program, const std::string& error, int code) {
    std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    exit_process(code);
}

}  // namespace

void run_on_virtual_pc(PcDescription pc, int (*dos_main)()) {
    const char* program = pc.program;
    std::string error;
    auto settings = read_machine_settings(error);
    if (!settings) fail(program, error, 2);
    pc.settings = *settings;
    // Started by a program on this PC: its monitor and keyboard are this
    // program's too, and the monitor stays in the mode it is in.
    const auto host = host_descriptor();
    if (host) pc.start_video_mode = connect_to_host(*host);

    const PcStart started = start_pc(std::move(pc));
    if (started.bad_setting) fail(program, started.error, 2);
    if (!started.warning.empty()) std::fprintf(stderr, "%s: %s\n", program, started.warning.c_str());
    // An installed program reads and starts what the current folder lacks
    // from its installation, as DOS's APPEND and PATH let it.
    if (const auto installed = find_installation())
        set_second_folders({installed->data_folder, installed->program_folder, program});
    else set_second_folders({{}, {}, program});
    if (!started.started) fail(program, started.error, 1);

    if (host) {
        take_host_keyboard();
        exit_process(dos_main());
    }

    if (settings->screen == ScreenKind::headless) {
        if (!headless_start(settings->key_script_path, error)) fail(program, error, 2);
        exit_process(dos_main());
    }

    if (!window_open(program, error)) fail(program, "cannot open a window: " + error, 1);
    enter_window_mode(window_request_exit);
    std::thread dos([dos_main] { exit_process(dos_main()); });
    dos.detach();
    leave_window_mode(window_run());
}

}  // namespace platform
