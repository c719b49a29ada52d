// The window module: the PC's monitor, keyboard and speaker in an SDL2 window.
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/frontend/sdl_keys.h"
#include "platform/frontend/sdl_x11.h"
#include "platform/frontend/window_frame.h"
#include "platform/frontend/window_module.h"
#include "platform/video/display.h"

namespace platform {

namespace {

constexpr int initial_width = 960;
constexpr int initial_height = 720;
constexpr int16_t tone_amplitude = 3000;  // of 32767: audible, not loud

struct Window {
    const WindowHost* host = nullptr;  // the PC
    SDL_Window* window = nullptr;
    WindowFrame frame;            // what the window's pixels show
    std::vector<SDL_Rect> rects;  // the parts of them to send to the screen
    SDL_Rect windowed{};          // the window's place before it went full screen
    SDL_AudioDeviceID audio = 0;
    Uint32 redraw_event = 0;  // the picture changed
    Uint32 exit_event = 0;    // window_request_exit was called
};

Window w;

// Written by the program's thread, read by SDL's threads and the main thread.
std::atomic<bool> redraw_pending{false};
std::atomic<bool> exit_requested{false};
std::atomic<int> exit_code{0};
std::atomic<unsigned> tone_hz{0};

// The program's thread pushes events while the main thread may be shutting
// SDL down: a push happens only while SDL is up, and SDL_Quit waits for it.
std::mutex events_mutex;
bool events_open = false;  // under events_mutex

// The audio thread's own: where in the square wave's period the next sample is.
double tone_phase = 0.0;
int audio_rate = 1;

void SDLCALL fill_audio(void*, Uint8* stream, int length) {
    auto* samples = reinterpret_cast<int16_t*>(stream);
    const int count = length / static_cast<int>(sizeof(int16_t));
    const unsigned hz = tone_hz.load(std::memory_order_relaxed);
    const double step = static_cast<double>(hz) / audio_rate;
    for (int i = 0; i < count; ++i) {
        if (hz == 0 || step >= 0.5) {
            samples[i] = 0;  // silent, or above what the rate can carry
            continue;
        }
        samples[i] = tone_phase < 0.5 ? tone_amplitude : static_cast<int16_t>(-tone_amplitude);
        tone_phase += step;
        if (tone_phase >= 1.0) tone_phase -= 1.0;
    }
}

bool env_set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// SDL's drivers of a kind (video or audio) joined for its driver hint, less
// those that cannot work here; false when none is left. Nothing is chosen when
// the user chose already.
template <typename Count, typename Name, typename Usable>
bool choose_drivers(const char* hint, Count count, Name name, Usable usable) {
    if (SDL_GetHint(hint)) return true;
    std::string list;
    for (int i = 0; i < count(); ++i) {
        const std::string driver = name(i);
        if (!usable(driver)) continue;
        if (!list.empty()) list += ',';
        list += driver;
    }
    // An empty hint would let SDL try every driver again.
    return !list.empty() && SDL_SetHint(hint, list.c_str());
}

// Without a display SDL would settle for a driver that shows nothing.
bool choose_video_drivers() {
    return choose_drivers(SDL_HINT_VIDEODRIVER, SDL_GetNumVideoDrivers, SDL_GetVideoDriver, [](const std::string& d) {
        if (d == "x11") return env_set("DISPLAY");
        if (d == "wayland") return env_set("WAYLAND_DISPLAY");
        return d != "offscreen" && d != "dummy" && d != "evdev";
    });
}

// Where the machine has no sound card, ALSA (directly, or under sndio) would
// fill standard error with complaints before giving up.
bool choose_audio_drivers() {
    return choose_drivers(SDL_HINT_AUDIODRIVER, SDL_GetNumAudioDrivers, SDL_GetAudioDriver, [](const std::string& d) {
        if (d == "alsa" || d == "sndio") return std::filesystem::exists("/dev/snd");
        if (d == "dsp") return std::filesystem::exists("/dev/dsp");
        return d != "disk" && d != "dummy";  // a file, or nothing: no sound
    });
}

void open_audio() {
    if (!choose_audio_drivers() || SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;
    want.callback = fill_audio;
    SDL_AudioSpec have{};
    w.audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (w.audio == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    audio_rate = have.freq;
    SDL_PauseAudioDevice(w.audio, 0);
}

void push_event(Uint32 type) {
    SDL_Event event{};
    event.type = type;
    // Fails only while the queue is full, so the main thread is awake and
    // draining it; once it is closing, nothing needs to reach it any more.
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(events_mutex);
            if (!events_open || SDL_PushEvent(&event) >= 0) return;
        }
        if (exit_requested.load(std::memory_order_acquire)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// What changed of the picture, into the window's own pixels and out to the
// screen. The window surface is the cheapest way SDL offers to show a small
// picture: no GL renderer (with its threads and memory) behind it.
enum class Redraw {
    changed_rows,  // the picture changed
    same_pixels,   // the screen lost the window's contents: send them again
    everything,    // the window's size changed
};

void present(Redraw what) {
    if (what != Redraw::same_pixels) {
        auto lock = w.host->display->lock();
        if (!w.frame.take(w.host->display->picture()) && what == Redraw::changed_rows) return;
    }
    SDL_Surface* surface = SDL_GetWindowSurface(w.window);
    if (!surface) return;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    FrameTarget target;
    target.pixels = static_cast<uint8_t*>(surface->pixels);
    target.width = surface->w;
    target.height = surface->h;
    target.pitch = surface->pitch;
    target.bytes_per_pixel = surface->format->BytesPerPixel;
    target.format = surface->format->format;
    target.pixel_value = [format = surface->format](uint32_t rgb) {
        return SDL_MapRGB(format, static_cast<Uint8>(rgb >> 16), static_cast<Uint8>(rgb >> 8), static_cast<Uint8>(rgb));
    };
    // A surface SDL made anew is drawn whole here, whatever the reason.
    const std::vector<FrameRect> changed = w.frame.draw(target, what == Redraw::everything);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (what == Redraw::same_pixels) {
        SDL_UpdateWindowSurface(w.window);
        return;
    }
    if (changed.empty()) return;
    w.rects.clear();
    for (const FrameRect& r : changed) w.rects.push_back(SDL_Rect{r.x, r.y, r.w, r.h});
    SDL_UpdateWindowSurfaceRects(w.window, w.rects.data(), static_cast<int>(w.rects.size()));
}

// Full screen is the desktop's own mode, the picture letterboxed in it as in
// any window; back from it, the window gets the size and place it had.
void toggle_full_screen() {
    if ((SDL_GetWindowFlags(w.window) & SDL_WINDOW_FULLSCREEN_DESKTOP) == 0) {
        SDL_GetWindowSize(w.window, &w.windowed.w, &w.windowed.h);
        SDL_GetWindowPosition(w.window, &w.windowed.x, &w.windowed.y);
        if (SDL_SetWindowFullscreen(w.window, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0)
            cover_display_without_window_manager(w.window);
        return;
    }
    SDL_SetWindowFullscreen(w.window, 0);
    // Without a window manager nothing puts the window back, and SDL would go
    // on taking it for as large as the display.
    SDL_SetWindowSize(w.window, w.windowed.w, w.windowed.h);
    SDL_SetWindowPosition(w.window, w.windowed.x, w.windowed.y);
}

void key_down(const SDL_KeyboardEvent& event) {
    const WindowKey k = translate_key(event.keysym.scancode, event.keysym.mod);
    switch (k.kind) {
    case WindowKey::Kind::none: break;
    case WindowKey::Kind::bios_key: w.host->push_key(k.key); break;  // lost when the buffer is full, as on the PC
    case WindowKey::Kind::toggle_full_screen:
        if (!event.repeat) toggle_full_screen();
        break;
    case WindowKey::Kind::ctrl_break: w.host->press_break(); break;
    }
}

void close_window() {
    {
        std::lock_guard<std::mutex> guard(events_mutex);
        events_open = false;
    }
    if (w.audio) {
        SDL_CloseAudioDevice(w.audio);
        w.audio = 0;
    }
    if (w.window) SDL_DestroyWindow(w.window);
    w.window = nullptr;
    SDL_Quit();
}

bool window_open(const char* title, const WindowHost& host, std::string& error) {
    w.host = &host;
    // Signals keep their usual meaning: SIGTERM ends the program, not a quit request.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // SDL puts its own X error handler over this one and passes errors on to it.
    tolerate_messages_to_closed_windows();
    if (!choose_video_drivers() || SDL_Init(SDL_INIT_VIDEO) != 0) {
        if (env_set("DISPLAY") || env_set("WAYLAND_DISPLAY"))
            error = std::string("no display could be opened (") + SDL_GetError() + ")";
        else error = "no display (DISPLAY is not set)";
        SDL_Quit();
        return false;
    }
    w.window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, initial_width, initial_height,
                                SDL_WINDOW_RESIZABLE);
    if (!w.window) {
        error = SDL_GetError();
        SDL_Quit();
        return false;
    }
    SDL_SetWindowMinimumSize(w.window, 320, 240);
    // On X11 SDL would put a GL renderer behind the window surface; the X
    // server's shared-memory images are cheaper. Elsewhere SDL knows best.
    if (std::string(SDL_GetCurrentVideoDriver()) == "x11") SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (!SDL_GetWindowSurface(w.window)) {
        error = SDL_GetError();
        close_window();
        return false;
    }
    w.redraw_event = SDL_RegisterEvents(2);
    if (w.redraw_event == static_cast<Uint32>(-1)) {
        error = "no SDL user events left";
        close_window();
        return false;
    }
    w.exit_event = w.redraw_event + 1;
    {
        std::lock_guard<std::mutex> guard(events_mutex);
        events_open = true;
    }
    SDL_StopTextInput();  // keys are read as keys; no input method in between

    open_audio();
    host.set_tone_output([](unsigned hz) { tone_hz.store(hz, std::memory_order_relaxed); });

    host.set_change_listener([] {
        if (!redraw_pending.exchange(true, std::memory_order_acq_rel)) push_event(w.redraw_event);
    });
    present(Redraw::everything);
    return true;
}

int window_run() {
    while (!exit_requested.load(std::memory_order_acquire)) {
        SDL_Event event;
        if (!SDL_WaitEvent(&event)) {
            close_window();
            return 1;
        }
        bool picture_changed = false;
        bool contents_lost = false;
        bool size_changed = false;
        // Everything queued is handled before the one redraw it calls for.
        do {
            if (event.type == w.redraw_event) {
                redraw_pending.store(false, std::memory_order_release);
                picture_changed = true;
            } else if (event.type == w.exit_event) {
                break;
            } else if (event.type == SDL_QUIT) {
                w.host->push_quit_request();  // the program decides whether to end
            } else if (event.type == SDL_KEYDOWN) {
                key_down(event.key);
            } else if (event.type == SDL_WINDOWEVENT) {
                const Uint8 what = event.window.event;
                if (what == SDL_WINDOWEVENT_SIZE_CHANGED || what == SDL_WINDOWEVENT_RESIZED) size_changed = true;
                if (what == SDL_WINDOWEVENT_EXPOSED || what == SDL_WINDOWEVENT_SHOWN) contents_lost = true;
            }
        } while (!exit_requested.load(std::memory_order_acquire) && SDL_PollEvent(&event));
        if (exit_requested.load(std::memory_order_acquire)) break;
        // A new size is a new surface, drawn whole; that sends everything too.
        if (size_changed) present(Redraw::everything);
        else if (picture_changed) present(Redraw::changed_rows);
        if (contents_lost && !size_changed) present(Redraw::same_pixels);
    }
    close_window();
    return exit_code.load(std::memory_order_acquire);
}

void window_request_exit(int code) {
    exit_code.store(code, std::memory_order_release);
    exit_requested.store(true, std::memory_order_release);
    push_event(w.exit_event);
}

}  // namespace

}  // namespace platform

// The module's one exported name.
extern "C" __attribute__((visibility("default"))) const platform::WindowModule qdl55_window_module{
    {platform::window_module_version},
    platform::window_open,
    platform::window_run,
    platform::window_request_exit,
};
