// The context help viewer over the help file QDL55.HLP.
#include <array>
#include <cstddef>
#include <string>

#include "platform/dos/dos_file.h"
#include "shell/shell.h"

namespace shell {

char* help_context;

namespace {

constexpr int lines_per_page = 8;
// A line shows 73 characters: 74 are read and the last is dropped.
constexpr std::size_t line_read_chars = 74;
constexpr std::size_t longest_word = 639;

void draw_press_any_key() {
    if (colour_mode()) {
        platform::setcolor(14);
        platform::outtextxy(screen_x(230), screen_y(235), "< Press any key >");
        platform::setcolor(15);
    } else {
        platform::outtextxy(screen_x(230), screen_y(235), "< Press any key >");
    }
}

}  // namespace

void show_help() {
    std::string first_line = "xxxxxxxxx";
    platform::DosTextReader file(platform::dos_open("QDL55.HLP", platform::OpenMode::read));
    if (!file.is_open()) {
        platform::report_missing_file("QDL55.HLP");
        message_box(message::help_file_not_found);
        return;
    }

    // The section starts at the first word that begins with the tag's digit.
    bool found = true;
    while (first_line[0] != help_context[0]) {
        std::string word;
        if (!file.read_word(word, std::string::npos)) {
            found = false;
            break;
        }
        if (word.size() > longest_word) word.resize(longest_word);
        first_line = word;
    }

    popup_open(screen_x(5), screen_y(100), screen_x(625), screen_y(250), 1);
    if (!found) {
        // No such section: say so on one page instead of showing nothing.
        platform::outtextxy(screen_x(30), screen_y(107), "There is no help for this place in QDL55.HLP.");
        draw_press_any_key();
        read_whole_key();
        popup_close(screen_x(5), screen_y(100));
        return;
    }

    bool finished = false;
    while (!finished) {
        for (int i = 0; i < lines_per_page; ++i) {
            std::string text;
            // The end of the file ends the section too, so paging always stops.
            if (!file.read_line(text, line_read_chars)) {
                finished = true;
                break;
            }
            text.pop_back();
            if (text.starts_with(help_tag::section_end)) {
                finished = true;
                break;
            }
            platform::outtextxy(screen_x(30), screen_y(107 + 15 * i), text.c_str());
        }
        draw_press_any_key();
        read_whole_key();
        if (!finished) platform::bar3d(screen_x(5), screen_y(100), screen_x(625), screen_y(250), 0, 0);
    }
    popup_close(screen_x(5), screen_y(100));
}

}  // namespace shell
