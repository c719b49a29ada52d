#include "platform/frontend/window.h"

#include "platform/frontend/window_module.h"
#include "platform/input/keyboard.h"
#include "platform/machine/speaker.h"
#include "platform/video/display.h"

namespace platform {

namespace {

const WindowModule* window = nullptr;

}  // namespace

bool window_open(const char* title, std::string& error) {
    const ModuleTable* table = load_module(window_module_file, window_module_entry, window_module_version, error);
    if (!table) return false;
    const auto* module = static_cast<const WindowModule*>(table);
    static const WindowHost host{
        &display(),
        [](void (*listener)()) { display().set_change_listener(listener); },
        [](void (*tone)(unsigned hz)) {
            set_speaker_output(SpeakerOutput{tone, true});
        },
        [](uint16_t key) { keyboard().push(key); },
        [] { keyboard().press_break(); },
        [] { keyboard().push_quit_request(); },
    };
    if (!module->open(title, host, error)) return false;
    window = module;
    return true;
}

int window_run() { return window->run(); }

void window_request_exit(int code) { window->request_exit(code); }

}  // namespace platform
