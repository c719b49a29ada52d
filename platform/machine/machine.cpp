#include "platform/machine/machine.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <vector>

#include "platform/machine/host_file.h"

namespace platform {

namespace {

MachineSettings current_settings;

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

const char* env(const char* name) {
    const char* value = std::getenv(name);
    return (value && *value) ? value : nullptr;
}

// What may follow a far end's name after a colon.
enum class MidiArgument { none, optional, required };

struct MidiBackendName {
    MidiBackendKind kind;
    const char* name;
    MidiArgument argument;
    const char* argument_name;  // as the usage line shows it
};

// Every far end QDL55_MIDI knows, in the order of MidiBackendKind and of the
// usage line.
constexpr MidiBackendName midi_backends[] = {
    {MidiBackendKind::module, "module", MidiArgument::none, nullptr},
    {MidiBackendKind::none, "none", MidiArgument::none, nullptr},
    {MidiBackendKind::device, "device", MidiArgument::required, "PATH"},
    {MidiBackendKind::alsa, "alsa", MidiArgument::optional, "NAME"},
    {MidiBackendKind::jack, "jack", MidiArgument::optional, "NAME"},
    {MidiBackendKind::automatic, "auto", MidiArgument::none, nullptr},
};

constexpr bool in_kind_order() {
    for (std::size_t i = 0; i < std::size(midi_backends); ++i)
        if (static_cast<std::size_t>(midi_backends[i].kind) != i) return false;
    return true;
}
static_assert(in_kind_order());

// "module, none, device:PATH, alsa, alsa:NAME, jack, jack:NAME or auto"
std::string midi_setting_forms() {
    std::vector<std::string> forms;
    for (const MidiBackendName& b : midi_backends) {
        if (b.argument != MidiArgument::required) forms.emplace_back(b.name);
        if (b.argument != MidiArgument::none) forms.push_back(std::string(b.name) + ":" + b.argument_name);
    }
    std::string text;
    for (std::size_t i = 0; i < forms.size(); ++i) {
        if (i > 0) text += i + 1 == forms.size() ? " or " : ", ";
        text += forms[i];
    }
    return text;
}

}  // namespace

std::optional<MachineSettings> read_machine_settings(std::string& error) {
    MachineSettings s;
    if (const char* v = env("QDL55_SCREEN")) {
        const std::string value = lower(v);
        if (value == "window") s.screen = ScreenKind::window;
        else if (value == "headless") s.screen = ScreenKind::headless;
        else {
            error = "QDL55_SCREEN=" + shown(v) + " is not known (use window or headless)";
            return std::nullopt;
        }
    }
    if (const char* v = env("QDL55_VIDEO")) {
        const std::string value = lower(v);
        if (value == "vga") s.video = VideoAdapter::vga;
        else if (value == "ega") s.video = VideoAdapter::ega;
        else if (value == "hercules") s.video = VideoAdapter::hercules;
        else if (value == "cga") s.video = VideoAdapter::cga;
        else {
            error = "QDL55_VIDEO=" + shown(v) + " is not known (use vga, ega, hercules or cga)";
            return std::nullopt;
        }
    }
    if (const char* v = env("QDL55_KEYS")) s.key_script_path = v;
    if (const char* v = env("QDL55_SOUND_LOG")) s.sound_log_path = v;
    if (const char* v = env("QDL55_MIDI")) {
        if (!read_midi_setting(v, error)) return std::nullopt;
        s.midi = v;
    }
    if (const char* v = env("QDL55_MPU_IRQ")) {
        const std::string value = v;
        if (value == "2" || value == "3" || value == "5" || value == "7") {
            s.mpu_irq = value[0] - '0';
        } else {
            error = "QDL55_MPU_IRQ=" + shown(value) + " is not a line the interface can use (use 2, 3, 5 or 7)";
            return std::nullopt;
        }
    }
    if (const char* v = env("QDL55_MIDI_LOG")) s.midi_log_path = v;
    if (const char* v = env("QDL55_MODULE_STATE")) {
        if (std::string(v) != "none") {
            s.module_state = ModuleStateSource::setting;
            s.module_state_path = v;
        }
    } else {
        s.module_state = ModuleStateSource::standard;
    }
    if (s.screen == ScreenKind::headless && s.key_script_path.empty()) {
        error = "QDL55_SCREEN=headless needs a key script: set QDL55_KEYS to its path";
        return std::nullopt;
    }
    return s;
}

std::optional<MidiBackendSetting> read_midi_setting(const std::string& value, std::string& error) {
    for (const MidiBackendName& b : midi_backends) {
        const std::string name = b.name;
        if (value == name && b.argument != MidiArgument::required) return MidiBackendSetting{b.kind, {}};
        if (b.argument == MidiArgument::none || value.rfind(name + ":", 0) != 0) continue;
        std::string argument = value.substr(name.size() + 1);
        if (argument.empty() && b.argument == MidiArgument::required) break;
        return MidiBackendSetting{b.kind, std::move(argument)};
    }
    error = "QDL55_MIDI=" + shown(value) + " is not known (use " + midi_setting_forms() + ")";
    return std::nullopt;
}

const char* midi_backend_name(MidiBackendKind kind) { return midi_backends[static_cast<std::size_t>(kind)].name; }

// Opened once: the MIDI thread writes to the log from then on.
bool open_setting_log(AppendLog& log, const char* setting, const std::string& path, std::string& error) {
    if (path.empty() || log.is_open()) return true;
    const std::string name = std::string(setting) + "=" + shown(path);
    std::string why;
    if (log.open(path, name, why)) return true;
    error = name + ": cannot be opened for appending: " + shown(why);
    return false;
}

std::string standard_module_state_path(std::string& why) {
    namespace fs = std::filesystem;
    // The XDG base directory rules: a path that is not absolute is ignored.
    const char* state_home = std::getenv("XDG_STATE_HOME");
    if (state_home && state_home[0] == '/') return (fs::path(state_home) / "qdl55" / "module-state").string();
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return (fs::path(home) / ".local" / "state" / "qdl55" / "module-state").string();
    why = (home && *home) ? "HOME=" + shown(home) + " is not an absolute path" : std::string("HOME is not set");
    return {};
}

bool open_sound_log(const MachineSettings& settings, std::string& error) {
    return open_setting_log(sound_log(), "QDL55_SOUND_LOG", settings.sound_log_path, error);
}

// Never destroyed: threads may still write to them while the process ends.
AppendLog& sound_log() {
    static AppendLog& log = *new AppendLog;
    return log;
}

AppendLog& midi_log() {
    static AppendLog& log = *new AppendLog;
    return log;
}

void close_setting_files() {
    sound_log().close();
    midi_log().close();
}

const MachineSettings& machine_settings() { return current_settings; }
void set_machine(const MachineSettings& settings) { current_settings = settings; }

const char* adapter_name(VideoAdapter adapter) {
    switch (adapter) {
    case VideoAdapter::vga: return "vga";
    case VideoAdapter::ega: return "ega";
    case VideoAdapter::hercules: return "hercules";
    case VideoAdapter::cga: return "cga";
    }
    return "?";
}

}  // namespace platform
