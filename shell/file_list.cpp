// The file list box: the matching files of the current directory, unsorted.
#include "shell/file_list.h"

#include <string>

#include "platform/dos/dos_file.h"
#include "shell/shell.h"

namespace shell {

void show_file_list(const char* pattern) {
    using shell::screen_x;
    using shell::screen_y;
    shell::popup_open(screen_x(500), screen_y(16), screen_x(620), screen_y(280), 58);
    if (shell::colour_mode()) platform::setcolor(3);
    int row = 0;
    for (const std::string& name : platform::dos_find(pattern)) {
        const int y = 20 + 15 * row++;
        // Rows run on over the prompt and past the box; below the screen they show nothing.
        if (screen_y(y) > platform::getmaxy()) break;
        platform::outtextxy(screen_x(510), screen_y(y), name.c_str());
    }
}

}  // namespace shell
