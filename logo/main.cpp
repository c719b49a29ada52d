#include <cstdio>
#include <string>
#include <string_view>

#include "logo/logo_program.h"
#include "platform/machine/host_file.h"
#include "platform/frontend/start_up.h"
#include "platform/pc/video_device.h"

namespace {

// DOS's command tail: the arguments after the program's name, each after a blank.
std::string command_tail;

int dos_main() { return logo::logo_main(command_tail, logo::title_picture()); }

// Answered before the virtual PC starts; the DOS options never look like these.
bool answered(std::string_view argument) {
    if (argument == "--version") {
        std::printf("qdl55lgo %s\n", QDL55_VERSION);
        return true;
    }
    if (argument == "-h" || argument == "--help") {
        std::printf(
            "Usage: qdl55lgo [/Tseconds] [/Kkeys]\n"
            "       qdl55lgo [-h | --help | --version]\n"
            "Shows the title picture of the qdl55 editor until a key is pressed, or for\n"
            "the seconds of /T (1 to 3600); with /K only the keys of the list end the wait,\n"
            "and the exit status is the key's place in it. qdl55 runs it without\n"
            "arguments; qdl55lgo(1) tells the rest.\n");
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything is opened: a closed standard stream must not become
    // a file the program opens.
    platform::make_standard_streams_valid();
    if (argc == 2 && answered(argv[1])) return 0;
    for (int i = 1; i < argc; ++i) {
        command_tail += ' ';
        command_tail += argv[i];
    }
    // The logo programs the timer itself and takes its ticks at its own waits.
    platform::run_on_virtual_pc(
        {.program = "qdl55lgo", .timer = true, .interrupt_thread = false, .video = &platform::video_device}, dos_main);
}
