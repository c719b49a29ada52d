// The settings of the virtual PC, taken from QDL55_* environment variables.
// Only the platform reads them; the program logic sees a PC, not a setting.
#pragma once

#include <optional>
#include <string>

namespace platform {

class AppendLog;

enum class ScreenKind { window, headless };
enum class VideoAdapter { vga, ega, hercules, cga };

struct MachineSettings {
    ScreenKind screen = ScreenKind::window;
    VideoAdapter video = VideoAdapter::vga;
    std::string key_script_path;   // QDL55_KEYS
    std::string sound_log_path;    // QDL55_SOUND_LOG
    std::string midi = "module";   // QDL55_MIDI: module, none, device:PATH, alsa[:NAME]
    int mpu_irq = 2;               // QDL55_MPU_IRQ: 2, 3, 5 or 7
    std::string midi_log_path;     // QDL55_MIDI_LOG
    std::string module_state_path; // QDL55_MODULE_STATE
};

// Reads the settings from the environment. On a bad value returns nothing and
// puts a one-line explanation into error.
std::optional<MachineSettings> read_machine_settings(std::string& error);

// The files the settings name, opened or looked at before the program starts,
// so that a path that cannot be used is a bad setting like an unknown value,
// with the reason in error. The sound log, for a program with a speaker:
bool open_sound_log(const MachineSettings& settings, std::string& error);
// The MIDI log and the built-in module's state file, for a program with the
// MIDI interface, as far as its cable uses them: a log must take lines at
// once, the state file must be a regular file the module can read and
// replace (or be missing from a folder that takes new files).
bool open_midi_files(const MachineSettings& settings, std::string& error);
// The logs as opened above, for the whole run; closed ones take no lines.
AppendLog& sound_log();
AppendLog& midi_log();
// Closes the logs, for a run in the same process that opens them afresh.
void close_setting_files();

// The settings the running program was started with.
const MachineSettings& machine();
void set_machine(const MachineSettings& settings);

const char* adapter_name(VideoAdapter adapter);

}  // namespace platform
