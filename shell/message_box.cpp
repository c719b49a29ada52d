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
    MessageLine second;  // library_changed and out_of_memory have one
};

constexpr std::array<Message, 17> catalogue = {{
    {message::file_not_found, {"FILE NOT FOUND! (Press a key...", 120, 120}, {}},
    {message::no_library_open, {"You MUST open a library first!", 122, 120}, {}},
    {message::tone_out_of_range, {"Tone must be in <1-128> range!", 120, 120}, {}},
    {message::file_exists, {"File already exists!", 150, 120}, {}},
    {message::tone_file_not_found, {"Tone file not found. No tone type and name.", 150, 120}, {}},
    {message::library_full, {"LIBRARY FULL !", 210, 120}, {}},
    {message::help_file_not_found, {"Help file not found. Help not available", 150, 120}, {}},
    {message::part_out_of_range, {"Part must be in the range 1-6 ", 150, 120}, {}},
    {message::midi_interface_error, {"MIDI initialization error. Check MIDI card!", 150, 120}, {}},
    {message::cannot_create_file, {"Unable to create file. Disk problem", 150, 120}, {}},
    {message::logo_program_failed, {"Problems on file qdl55lgo.", 150, 120}, {}},
    {message::no_module_answer, {"No answer from the sound module.", 150, 120}, {}},
    {message::timbre_not_saved, {"Disk write error. Timbre not saved!", 150, 120}, {}},
    {message::sort_stopped, {"Disk error! Sort stopped, see .bak file", 150, 120}, {}},
    {message::timbre_not_loaded, {"Disk read error. Timbre not loaded!", 150, 120}, {}},
    // Too long for one line of the box.
    {message::library_changed, {"Library changed by another program.", 150, 120}, {"Timbre not saved!", 150, 135}},
    {message::out_of_memory, {"Memory allocation error. Not enough space.", 120, 120}, {"ABORTING!", 250, 135}},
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
