// What SDL leaves undone on an X server without a window manager.
#pragma once

#include <SDL_video.h>

namespace platform {

// After SDL_SetWindowFullscreen: where no window manager acts on the request
// (a bare X server), puts the window over its whole display itself, so that it
// really has the size SDL now reports. Nothing on other video drivers.
void cover_display_without_window_manager(SDL_Window* window);

}  // namespace platform
