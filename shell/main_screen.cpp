// The fixed layout of the main screen: menu bar, labels, box frames, titles.
#include <array>

#include "platform/video/graphics.h"
#include "shell/drawing.h"

namespace shell {

namespace {

struct Text {
    const char* text;
    int x;
    int y;
};

struct Box {
    int left, top, right, bottom;
};

constexpr std::array<Text, 14> first_labels = {{
    {"Timbre Name:", 12, 40},
    {"Tone   -                    Type:", 12, 55},
    {"Timbre Level:", 12, 93},
    {"Velocity Sensitiv.:", 12, 108},
    {"Ch. After. Sens.:", 200, 108},
    {"Pitch Shift Coarse:", 12, 153},
    {"Bender Range Lower:", 12, 165},
    {"Pitch Shift Fine:", 200, 165},
    {"Chann. After Sens.:", 12, 180},
    {"Bender Range Upr:", 200, 180},
    {"Auto Bend Depth   :", 12, 195},
    {"Poly After Sens.:", 200, 195},
    {"Detune Depth      :", 12, 210},
    {"Auto Bend Rate  :", 200, 210},
}};

constexpr std::array<Text, 7> key_hints = {{
    {"F1 = HELP", 52, 240},
    {"N = Name/Tone box", 200, 230},
    {"L = Level box", 200, 245},
    {"P = Pitch box", 200, 260},
    {"V = Vibrato box", 400, 230},
    {"E = Envelope box", 400, 245},
    {"QUODAL - Ver. 1.10", 490, 267},
}};

constexpr std::array<Text, 12> second_labels = {{
    {"Waveform  :", 12, 285},
    {"Rise Time     :", 300, 285},
    {"Rate      :", 12, 300},
    {"Modul. Depth  :", 300, 300},
    {"Depth     :", 12, 315},
    {"Ch. After Sens:", 300, 315},
    {"Delay Time:", 12, 330},
    {"Poly After Sens:", 300, 330},
    {"A", 460, 55},
    {"D", 500, 55},
    {"S", 540, 55},
    {"R", 580, 55},
}};

// Name/Tone, Level, Pitch, Vibrato, Envelope.
constexpr std::array<Box, 5> box_frames = {{
    {3, 33, 380, 70},
    {3, 86, 380, 123},
    {3, 143, 380, 225},
    {3, 279, 635, 345},
    {400, 33, 635, 225},
}};

constexpr std::array<Box, 6> grey_bars = {{
    {140, 28, 250, 38},
    {140, 81, 250, 91},
    {140, 138, 250, 148},
    {230, 273, 370, 283},
    {450, 28, 590, 38},
    {401, 70, 634, 224},
}};

constexpr std::array<Text, 5> title_initials = {{
    {"N", 150, 29},
    {"L", 150, 82},
    {"P", 150, 139},
    {"V", 240, 274},
    {"E", 460, 29},
}};

constexpr std::array<Text, 5> title_rests = {{
    {" AME / TONE", 150, 29},
    {"E V E L", 166, 82},
    {"I T C H", 166, 139},
    {"I B R A T O", 256, 274},
    {"N V E L O P E", 476, 29},
}};

template <std::size_t N>
void draw_texts(const std::array<Text, N>& texts) {
    for (const Text& t : texts) platform::outtextxy(screen_x(t.x), screen_y(t.y), t.text);
}

}  // namespace

void draw_main_screen() {
    using namespace platform;
    const bool colour = colour_mode();
    if (colour) {
        setpalette(0, 3);
        setpalette(3, 0);
        setfillstyle(fill::solid, 1);
        bar(0, 0, 640, 15);
    } else {
        setbkcolor(1);
    }

    setcolor(colour ? 4 : 1);
    line(screen_x(0), screen_y(16), screen_x(640), screen_y(16));

    settextstyle(default_font, horiz_dir, 1);
    setcolor(colour ? 15 : 1);
    outtextxy(screen_x(10), screen_y(3), " ile         idi I/O         ones         ptions");
    setcolor(colour ? 12 : 1);
    outtextxy(screen_x(10), screen_y(3), "F           M               T            O");

    setcolor(colour ? 3 : 1);
    draw_texts(first_labels);
    setcolor(colour ? 20 : 1);
    draw_texts(key_hints);
    setcolor(colour ? 3 : 1);
    draw_texts(second_labels);

    setcolor(colour ? 62 : 1);
    for (const Box& b : box_frames) rectangle(screen_x(b.left), screen_y(b.top), screen_x(b.right), screen_y(b.bottom));

    if (colour) {
        setfillstyle(fill::solid, 7);
        for (const Box& b : grey_bars) bar(b.left, b.top, b.right, b.bottom);
        setcolor(4);
        draw_texts(title_initials);
        setcolor(1);
        draw_texts(title_rests);
    }
    setcolor(1);
}

}  // namespace shell
