// The settings of the virtual PC, taken from QDL55_* environment variables.
// Only the platform reads them; the program logic sees a PC, not a setting.
#pragma once

#include <optional>
#include <string>

namespace platform {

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

// The settings the running program was started with.
const MachineSettings& machine();
void set_machine(const MachineSettings& settings);

const char* adapter_name(VideoAdapter adapter);

}  // namespace platform
