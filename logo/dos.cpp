#include "logo/dos.h"

#include <unistd.h>

#include "platform/input/keyboard.h"
#include "platform/video/ega_vga.h"

namespace logo::dos {

void start() {
    // A break (or the window being closed) ends a waiting console read.
    platform::keyboard().set_break_handler([] { platform::keyboard().push_quit_request(); });
    // The picture is written at register level: the screen shows it only when presented.
    platform::console::set_wait_hook(platform::present_video);
}

void write_error(std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(2, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace logo::dos
