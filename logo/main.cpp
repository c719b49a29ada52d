#include <string>

#include "logo/logo_program.h"
#include "platform/machine/platform.h"

namespace {

// DOS's command tail: the arguments after the program's name, each after a blank.
std::string command_tail;

int dos_main() { return logo::logo_main(command_tail, logo::title_picture()); }

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        command_tail += ' ';
        command_tail += argv[i];
    }
    platform::run_on_virtual_pc("qdl55lgo", dos_main);
}
