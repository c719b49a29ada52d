#include "platform/machine/platform.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/dos/dos_file.h"
#include "platform/frontend/headless_screen.h"
#include "platform/dos/host_link.h"
#include "platform/frontend/window.h"
#include "platform/machine/exit.h"
#include "platform/machine/installation.h"
#include "platform/machine/machine.h"
#include "platform/video/video_bios.h"

namespace platform {

void run_on_virtual_pc(const char* program, int (*dos_main)(), const Expansion* expansion) {
    std::string error;
    auto settings = read_machine_settings(error);
    if (!settings) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        exit_process(2);
    }
    std::string warning;
    if (!open_sound_log(*settings, error) || (expansion && !expansion->open_files(*settings, error, warning))) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        exit_process(2);
    }
    if (!warning.empty()) std::fprintf(stderr, "%s: %s\n", program, warning.c_str());
    set_machine(*settings);
    // An installed program reads and starts what the current folder lacks
    // from its installation, as DOS's APPEND and PATH let it.
    if (const auto installed = find_installation())
        set_second_folders({installed->data_folder, installed->program_folder, program});
    else set_second_folders({{}, {}, program});
    if (expansion && !expansion->start(error)) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        exit_process(1);
    }

    if (const auto host = host_descriptor()) {
        // Started by a program on this PC: its monitor and keyboard are this program's too.
        set_start_video_mode(connect_to_host(*host));
        exit_process(dos_main());
    }

    if (settings->screen == ScreenKind::headless) {
        if (!headless_start(settings->key_script_path, error)) {
            std::fprintf(stderr, "%s: %s\n", program, error.c_str());
            exit_process(2);
        }
        exit_process(dos_main());
    }

    if (!window_open(program, error)) {
        std::fprintf(stderr, "%s: cannot open a window: %s\n", program, error.c_str());
        exit_process(1);
    }
    enter_window_mode(window_request_exit);
    std::thread dos([dos_main] { exit_process(dos_main()); });
    dos.detach();
    leave_window_mode(window_run());
}

}  // namespace platform
