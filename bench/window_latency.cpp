// From a change on the frame buffer to that frame in the window: a program on
// the virtual PC (window front-end, run under Xvfb) fills the screen with one
// colour after another and, for each, reads the window's middle pixel back
// from the X server until it shows the new colour.
//
//   xvfb-run -a window_latency      (prints the median and the worst of 60)
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/video/graphics.h"
#include "platform/frontend/start_up.h"
#include "platform/pc/video_device.h"

namespace {

constexpr const char* title = "window_latency";
constexpr int changes = 60;

Window find_window(Display* x, Window under) {
    char* name = nullptr;
    if (XFetchName(x, under, &name) && name) {
        const bool ours = std::strcmp(name, title) == 0;
        XFree(name);
        if (ours) return under;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(x, under, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i) found = find_window(x, children[i]);
        if (children) XFree(children);
    }
    return found;
}

unsigned long middle_pixel(Display* x, Window window) {
    XWindowAttributes a{};
    XGetWindowAttributes(x, window, &a);
    XImage* image = XGetImage(x, window, a.width / 2, a.height / 2, 1, 1, AllPlanes, ZPixmap);
    if (!image) return ~0UL;
    const unsigned long p = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return p;
}

int latency_main() {
    using namespace platform;
    int driver = driver::detect, mode = 0;
    initgraph(&driver, &mode, "");
    Display* x = XOpenDisplay(nullptr);
    if (!x) {
        std::fputs("window_latency: no X display\n", stderr);
        return 1;
    }
    Window window = 0;
    for (int tries = 0; tries < 200 && !window; ++tries) {
        window = find_window(x, DefaultRootWindow(x));
        if (!window) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!window) {
        std::fputs("window_latency: the window did not appear\n", stderr);
        return 1;
    }
    // Colours 1 and 4 of the EGA's default palette: blue and red.
    const unsigned long shows[2] = {0x0000AA, 0xAA0000};
    std::vector<double> ms;
    for (int i = 0; i < changes; ++i) {
        const int c = i % 2;
        setfillstyle(fill::solid, c ? 4 : 1);
        const auto start = std::chrono::steady_clock::now();
        bar(0, 0, getmaxx(), getmaxy());
        const auto limit = start + std::chrono::seconds(2);
        while (middle_pixel(x, window) != shows[c] && std::chrono::steady_clock::now() < limit) {
        }
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a change at any moment of a frame
    }
    XCloseDisplay(x);
    std::sort(ms.begin(), ms.end());
    std::printf(
        "frame buffer change to the window (%d changes): median %.2f ms, worst %.2f ms "
        "(one refresh at 60 Hz: 16.7 ms)\n",
        changes, ms[ms.size() / 2], ms.back());
    return ms.back() < 2000 ? 0 : 1;
}

}  // namespace

int main() { platform::run_on_virtual_pc({.program = title, .video = &platform::video_device}, latency_main); }
