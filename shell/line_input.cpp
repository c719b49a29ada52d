// The one-line text entry of every prompt, and the one-key read that it, the
// message box, the help viewer and the quit question share.
#include <cstring>

#include "platform/video/graphics.h"
#include "shell/invariant.h"
#include "shell/shell.h"

namespace shell {

int read_whole_key() {
    const int c = read_char();
    if (c == 0) read_char();  // the scan code that follows
    return c;
}

void line_input(int x, int y, char* dest, int max_len) {
    x = screen_x(x);
    y = screen_y(y);
    field_erase(x, y, max_len);

    // Ten spaces and then NULs; the field's last position ends the initial text.
    char buffer[14] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 0, 0, 0, 0};
    check_invariant(max_len >= 1 && max_len < static_cast<int>(sizeof buffer), "line_input: max_len out of 1..13");
    buffer[max_len - 1] = '\0';
    int count = 0;
    for (;;) {
        const int c = read_whole_key();
        if (c == 13) break;
        if (c == 8) {
            if (count > 0) {
                --count;
                buffer[count] = '\0';
                field_print(count + 1, x, y, "%s", buffer);
            }
        } else if (c >= 32 && c <= 126) {
            if (count == max_len) count = max_len - 1;
            buffer[count] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c);
            ++count;
            field_print(count + 1, x, y, "%s", buffer);
        }
    }
    buffer[max_len] = '\0';
    const std::size_t length = strnlen(buffer, static_cast<std::size_t>(max_len));
    std::memcpy(dest, buffer, length);
    std::memset(dest + length, 0, static_cast<std::size_t>(max_len) + 1 - length);
}

void prompt_line(const char* prompt, int right, char* dest, int max_len) {
    popup_open(screen_x(300), screen_y(50), screen_x(right), screen_y(90), 62);
    if (colour_mode()) platform::setcolor(1);
    platform::outtextxy(screen_x(310), screen_y(55), prompt);
    platform::outtextxy(screen_x(320), screen_y(70), ">");
    if (colour_mode()) platform::setcolor(3);
    line_input(330, 70, dest, max_len);
}

}  // namespace shell
