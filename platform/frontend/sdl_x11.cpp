#include "platform/frontend/sdl_x11.h"

#include <SDL_syswm.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace platform {

namespace {

// An EWMH window manager names its check window on the root window.
bool window_manager_running(::Display* x, ::Window root) {
    const Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    const bool found =
        XGetWindowProperty(x, root, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &left, &data) == Success &&
        data && count == 1;
    if (data) XFree(data);
    return found;
}

}  // namespace

void cover_display_without_window_manager(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    ::Display* x = info.info.x11.display;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(x, info.info.x11.window, &attributes)) return;
    if (window_manager_running(x, attributes.root)) return;  // it answers the request itself
    SDL_Rect bounds{};
    if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window), &bounds) != 0) return;
    XMoveResizeWindow(x, info.info.x11.window, bounds.x, bounds.y, static_cast<unsigned>(bounds.w),
                      static_cast<unsigned>(bounds.h));
    XFlush(x);
}

}  // namespace platform
