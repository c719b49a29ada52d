// The message box and the program's catalogue of messages.
#include <array>

#include "platform/machine/speaker.h"
#include "shell/shell.h"

namespace shell {

namespace {

struct MessageLine {
    const char* text;
    int x;
    int y;
};

struct Message {
    int code;
    MessageLine first;
    MessageLine second;   // messages 20 and 90 have one
};

constexpr std::array<Message, 17> catalogue = {{
    {1, {"FILE NOT FOUND! (Press a key...", 120, 120}, {}},
    {2, {"You MUST open a library first!", 122, 120}, {}},
    {3, {"Tone must be in <1-128> range!", 120, 120}, {}},
    {4, {"File already exists!", 150, 120}, {}},
    {5, {"Tone file not found. No tone type and name.", 150, 120}, {}},
    {7, {"LIBRARY FULL !", 210, 120}, {}},
    {8, {"Help file not found. Help not available", 150, 120}, {}},
    {9, {"Part must be in the range 1-6 ", 150, 120}, {}},
    {10, {"MIDI initialization error. Check MIDI card!", 150, 120}, {}},
    {11, {"Unable to create file. Disk problem", 150, 120}, {}},
    {15, {"Problems on file qdl55lgo.", 150, 120}, {}},
    {16, {"No answer from the sound module.", 150, 120}, {}},
    {17, {"Disk write error. Timbre not saved!", 150, 120}, {}},
    {18, {"Disk error! Sort stopped, see .bak file", 150, 120}, {}},
    {19, {"Disk read error. Timbre not loaded!", 150, 120}, {}},
    // Too long for one line of the box.
    {20, {"Library changed by another program.", 150, 120}, {"Timbre not saved!", 150, 135}},
    {90, {"Memory allocation error. Not enough space.", 120, 120}, {"ABORTING!", 250, 135}},
}};

void draw_line(const MessageLine& line) {
    if (line.text) platform::outtextxy(screen_x(line.x), screen_y(line.y), line.text);
}

}  // namespace

void message_box(int code) {
    const int colour = platform::getcolor();
    popup_open(screen_x(100), screen_y(100), screen_x(500), screen_y(150), 4);
    platform::beep(3000, 500);
    for (const Message& m : catalogue) {
        if (m.code != code) continue;
        draw_line(m.first);
        draw_line(m.second);
    }
    read_whole_key();
    platform::setcolor(colour);
    popup_close(screen_x(100), screen_y(100));
}

}  // namespace shell
