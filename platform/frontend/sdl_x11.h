// What SDL leaves undone on X11: a bare X server, a message to a closed window.
#pragma once

#include <SDL_video.h>

namespace platform {

// After SDL_SetWindowFullscreen: where no window manager acts on the request
// (a bare X server), puts the window over its whole display itself, so that it
// really has the size SDL now reports. Nothing on other video drivers.
void cover_display_without_window_manager(SDL_Window* window);

// Before SDL opens its X connections: an X error for a message sent to a
// window that is gone does not end the program; every other X error goes to
// the handler that was there before, as it did. SDL wakes its event wait from
// other threads by a message to the window on a connection of its own, so the
// server may take the window's destruction first; Xlib's default handler
// would then end a program that was closing with code 0 with code 1.
void tolerate_messages_to_closed_windows();

}  // namespace platform
