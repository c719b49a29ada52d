// The 16-colour graphics layer: the operations the program draws with, in the
// manner of the classic PC graphics libraries, on a software frame buffer.
// Adapters: EGA/VGA 640 x 350 in 16 colours (mode 1), Hercules 720 x 348 in two.
#pragma once

#include <cstdint>

namespace platform {

namespace driver {
constexpr int detect = 0;
constexpr int cga = 1;
constexpr int ega = 3;
constexpr int herc_mono = 7;
constexpr int vga = 9;
}  // namespace driver

namespace graph_result {
constexpr int ok = 0;
constexpr int no_init = -1;
constexpr int not_detected = -2;
constexpr int invalid_driver = -4;
constexpr int invalid_mode = -10;
constexpr int error = -11;  // the libraries' "graphics error": here a viewport off the screen
}  // namespace graph_result

namespace fill {
constexpr int empty = 0;  // background colour
constexpr int solid = 1;
constexpr int interleave = 9;  // rows of 0xCC and 0x33
}  // namespace fill

constexpr int put_copy = 0;
constexpr int put_xor = 1;

constexpr int default_font = 0;
constexpr int horiz_dir = 0;

// Opens the graphics screen. With *driver == driver::detect the adapter is
// detected and its highest mode chosen; *driver and *mode then name them.
void initgraph(int* driver, int* mode, const char* path);
void closegraph();
int graphresult();            // the last result; reading it resets it to ok
const char* getdrivername();  // "" while the screen is not open
int getmaxx();
int getmaxy();
int getmaxcolor();

void setcolor(int colour);
int getcolor();
void setbkcolor(int colour);
void setpalette(int entry, int value);
void setfillstyle(int pattern, int colour);

void putpixel(int x, int y, int colour);
unsigned getpixel(int x, int y);
void bar(int left, int top, int right, int bottom);
void bar3d(int left, int top, int right, int bottom, int depth, int top_flag);
void rectangle(int left, int top, int right, int bottom);
void line(int x1, int y1, int x2, int y2);
void moveto(int x, int y);
void lineto(int x, int y);
int getx();
int gety();

void setviewport(int left, int top, int right, int bottom, int clip);
void clearviewport();

unsigned imagesize(int left, int top, int right, int bottom);
void getimage(int left, int top, int right, int bottom, void* buffer);
void putimage(int left, int top, const void* buffer, int op);

void settextstyle(int font, int direction, int size);
void outtextxy(int x, int y, const char* text);
int textheight(const char* text);
int textwidth(const char* text);

}  // namespace platform
