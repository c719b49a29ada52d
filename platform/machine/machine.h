// The settings of the virtual PC, taken from QDL55_* environment variables.
// Only the platform reads them; the program logic sees a PC, not a setting.
#pragma once

#include <optional>
#include <string>

#include "platform/machine/shown.h"

namespace platform {

class AppendLog;

enum class ScreenKind { window, headless };
enum class VideoAdapter { vga, ega, hercules, cga };
enum class ModuleStateSource { setting, standard, memory_only };

// $XDG_STATE_HOME/qdl55/module-state, or ~/.local/state/qdl55/module-state
// when XDG_STATE_HOME is unset, empty or not absolute; empty, with the reason
// in why, when there is no absolute HOME either.
std::string standard_module_state_path(std::string& why);

struct MachineSettings {
    ScreenKind screen = ScreenKind::window;
    VideoAdapter video = VideoAdapter::vga;
    std::string key_script_path;  // QDL55_KEYS
    std::string sound_log_path;   // QDL55_SOUND_LOG
    std::string midi = "module";  // QDL55_MIDI: module, none, device:PATH, alsa[:NAME], jack[:NAME], auto
    int mpu_irq = 2;              // QDL55_MPU_IRQ: 2, 3, 5 or 7
    std::string midi_log_path;    // QDL55_MIDI_LOG
    // Where the built-in module keeps its memory between runs, when
    // module_state is not memory_only: QDL55_MODULE_STATE, or without it the
    // file in the user's state folder, which open_midi_files
    // (platform/midi/midi_machine.h) fills in.
    ModuleStateSource module_state = ModuleStateSource::memory_only;
    std::string module_state_path;
};

// Reads the settings from the environment. On a bad value returns nothing and
// puts a one-line explanation into error.
std::optional<MachineSettings> read_machine_settings(std::string& error);

// The files the settings name, opened or looked at before the program starts,
// so that a path that cannot be used is a bad setting like an unknown value,
// with the reason in error. The sound log, for a program with a speaker:
bool open_sound_log(const MachineSettings& settings, std::string& error);
// The logs as opened above, for the whole run; closed ones take no lines.
AppendLog& sound_log();
AppendLog& midi_log();
// Closes the logs, for a run in the same process that opens them afresh.
void close_setting_files();

// The settings the running program was started with.
const MachineSettings& machine_settings();
void set_machine(const MachineSettings& settings);

const char* adapter_name(VideoAdapter adapter);

// The far ends QDL55_MIDI can name, each opened by the MIDI hardware.
// automatic: the one port that answers the probe (platform/midi/midi_ports.h),
// found before the program starts.
enum class MidiBackendKind { module, none, device, alsa, jack, automatic };
struct MidiBackendSetting {
    MidiBackendKind kind = MidiBackendKind::module;
    std::string argument;  // device's PATH, or a sequencer's port NAME (empty: none named)
};
// QDL55_MIDI's value as its far end and that one's argument; nothing, with
// the line that says so in error, for a value that names none.
std::optional<MidiBackendSetting> read_midi_setting(const std::string& value, std::string& error);
// The word before the colon: "module", "device", "alsa", ...
const char* midi_backend_name(MidiBackendKind kind);

// Opens log for appending at path, named setting=path in error; once, and
// nothing to do for an empty path.
bool open_setting_log(AppendLog& log, const char* setting, const std::string& path, std::string& error);

}  // namespace platform
