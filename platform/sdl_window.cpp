#include "platform/sdl_window.h"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/sdl_keys.h"
#include "platform/speaker.h"

namespace platform {

namespace {

constexpr int initial_width = 960;
constexpr int initial_height = 720;
constexpr int16_t tone_amplitude = 3000;   // of 32767: audible, not loud

struct Window {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int texture_width = 0;
    int texture_height = 0;
    std::vector<uint32_t> argb;   // the picture as the texture takes it
    SDL_AudioDeviceID audio = 0;
    Uint32 redraw_event = 0;      // the picture changed
    Uint32 exit_event = 0;        // window_request_exit was called
};

Window w;

// Written by the program's thread, read by SDL's threads and the main thread.
std::atomic<bool> redraw_pending{false};
std::atomic<bool> exit_requested{false};
std::atomic<int> exit_code{0};
std::atomic<unsigned> tone_hz{0};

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
            samples[i] = 0;   // silent, or above what the rate can carry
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
        return d != "disk" && d != "dummy";   // a file, or nothing: no sound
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
    while (SDL_PushEvent(&event) < 0 && !exit_requested.load(std::memory_order_acquire))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The largest 4:3 rectangle inside the output, centred.
SDL_Rect picture_rect(int out_w, int out_h) {
    SDL_Rect r{};
    if (out_w * 3 >= out_h * 4) {
        r.h = out_h;
        r.w = out_h * 4 / 3;
    } else {
        r.w = out_w;
        r.h = out_w * 3 / 4;
    }
    r.x = (out_w - r.w) / 2;
    r.y = (out_h - r.h) / 2;
    return r;
}

// Takes the picture from the display (briefly, under its lock) into the texture.
void upload_picture() {
    int width = 0, height = 0;
    {
        auto lock = display().lock();
        const Picture& p = display().picture();
        width = p.width;
        height = p.height;
        const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        w.argb.assign(size, 0xFF000000u);
        if (!p.text_mode && p.pixels.size() == size) {
            for (std::size_t i = 0; i < size; ++i) w.argb[i] = 0xFF000000u | p.palette[p.pixels[i] & 15];
        }
    }
    if (width <= 0 || height <= 0) return;
    if (!w.texture || width != w.texture_width || height != w.texture_height) {
        if (w.texture) SDL_DestroyTexture(w.texture);
        w.texture = SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
        w.texture_width = width;
        w.texture_height = height;
    }
    if (w.texture) SDL_UpdateTexture(w.texture, nullptr, w.argb.data(), width * static_cast<int>(sizeof(uint32_t)));
}

void present(bool picture_changed) {
    if (picture_changed || !w.texture) upload_picture();
    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(w.renderer, &out_w, &out_h);
    SDL_SetRenderDrawColor(w.renderer, 0, 0, 0, 255);
    SDL_RenderClear(w.renderer);
    if (w.texture) {
        const SDL_Rect target = picture_rect(out_w, out_h);
        SDL_RenderCopy(w.renderer, w.texture, nullptr, &target);
    }
    SDL_RenderPresent(w.renderer);
}

void toggle_full_screen() {
    const bool full = (SDL_GetWindowFlags(w.window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(w.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void key_down(const SDL_KeyboardEvent& event) {
    const WindowKey k = translate_key(event.keysym.scancode, event.keysym.mod);
    switch (k.kind) {
    case WindowKey::Kind::none: break;
    case WindowKey::Kind::bios_key: keyboard().push(k.key); break;   // lost when the buffer is full, as on the PC
    case WindowKey::Kind::toggle_full_screen:
        if (!event.repeat) toggle_full_screen();
        break;
    case WindowKey::Kind::ctrl_break: keyboard().press_break(); break;
    }
}

void close_window() {
    if (w.audio) {
        SDL_CloseAudioDevice(w.audio);
        w.audio = 0;
    }
    if (w.texture) SDL_DestroyTexture(w.texture);
    if (w.renderer) SDL_DestroyRenderer(w.renderer);
    if (w.window) SDL_DestroyWindow(w.window);
    w.texture = nullptr;
    w.renderer = nullptr;
    w.window = nullptr;
    SDL_Quit();
}

}  // namespace

bool window_open(const char* title, std::string& error) {
    // Signals keep their usual meaning: SIGTERM ends the program, not a quit request.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (!choose_video_drivers() || SDL_Init(SDL_INIT_VIDEO) != 0) {
        if (env_set("DISPLAY") || env_set("WAYLAND_DISPLAY"))
            error = std::string("no display could be opened (") + SDL_GetError() + ")";
        else
            error = "no display (DISPLAY is not set)";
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
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_ACCELERATED);
    if (!w.renderer) w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_SOFTWARE);
    if (!w.renderer) {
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
    SDL_StopTextInput();   // keys are read as keys; no input method in between

    open_audio();
    set_speaker_output(SpeakerOutput{[](unsigned hz) { tone_hz.store(hz, std::memory_order_relaxed); }, true});

    display().set_change_listener([] {
        if (!redraw_pending.exchange(true, std::memory_order_acq_rel)) push_event(w.redraw_event);
    });
    present(true);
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
        bool redraw = false;
        // Everything queued is handled before the one redraw it calls for.
        do {
            if (event.type == w.redraw_event) {
                redraw_pending.store(false, std::memory_order_release);
                picture_changed = redraw = true;
            } else if (event.type == w.exit_event) {
                break;
            } else if (event.type == SDL_QUIT) {
                keyboard().push_quit_request();   // the program decides whether to end
            } else if (event.type == SDL_KEYDOWN) {
                key_down(event.key);
            } else if (event.type == SDL_WINDOWEVENT) {
                const Uint8 what = event.window.event;
                if (what == SDL_WINDOWEVENT_EXPOSED || what == SDL_WINDOWEVENT_SIZE_CHANGED ||
                    what == SDL_WINDOWEVENT_RESIZED || what == SDL_WINDOWEVENT_SHOWN)
                    redraw = true;
            } else if (event.type == SDL_RENDER_TARGETS_RESET || event.type == SDL_RENDER_DEVICE_RESET) {
                // The texture's contents (or the texture) are gone: make it anew.
                if (w.texture) SDL_DestroyTexture(w.texture);
                w.texture = nullptr;
                picture_changed = redraw = true;
            }
        } while (!exit_requested.load(std::memory_order_acquire) && SDL_PollEvent(&event));
        if (redraw && !exit_requested.load(std::memory_order_acquire)) present(picture_changed);
    }
    close_window();
    return exit_code.load(std::memory_order_acquire);
}

void window_request_exit(int code) {
    exit_code.store(code, std::memory_order_release);
    exit_requested.store(true, std::memory_order_release);
    push_event(w.exit_event);
}

}  // namespace platform
