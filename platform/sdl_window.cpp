#include "platform/sdl_window.h"

namespace platform {

bool window_open(const char*, std::string& error) {
    error = "the window front-end is not built yet";
    return false;
}
int window_run() { return 1; }
void window_request_exit(int) {}

}  // namespace platform
