#include "platform/frontend/sdl_x11.h"

#include <SDL_syswm.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>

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

XErrorHandler handler_before = nullptr;  // set once, before any X connection exists

int on_x_error(::Display* x, XErrorEvent* error) {
    // Such a message would have reached no one anyway.
    if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
    return handler_before ? handler_before(x, error) : 0;
}

}  // namespace

void tolerate_messages_to_closed_windows() {
    const XErrorHandler before = XSetErrorHandler(on_x_error);
    if (before != on_x_error) handler_before = before;
}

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
