// The files the MIDI interface's settings name: its log and the built-in
// module's state file, looked at before the program starts.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/machine/host_file.h"
#include "platform/machine/machine.h"
#include "platform/midi/midi_machine.h"
#include "platform/midi/midi_ports.h"
#include "platform/midi/sound_module.h"

namespace platform {

namespace {

// Makes folder and the folders above it that are missing, each with mode 0700
// as the XDG base directory rules ask; those already there keep their modes.
bool make_folders(const std::filesystem::path& folder, std::string& why) {
    std::filesystem::path at;
    for (const auto& part : folder) {
        at /= part;
        struct stat st {};
        if (::stat(at.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) continue;
            why = "cannot make the folder " + folder.string() + ": " + at.string() + " is not a folder";
            return false;
        }
        if (errno != ENOENT || (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST)) {
            why = "cannot make the folder " + folder.string() + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

// The standard state file, its folder made, or false with the reason in why.
bool prepare_standard_state(std::string& path, std::string& why) {
    path = standard_module_state_path(why);
    if (path.empty()) return false;
    if (!make_folders(std::filesystem::path(path).parent_path(), why)) return false;
    ModuleMemory memory{};
    if (!check_module_state(path, why) || !read_module_state(path, memory, why)) {
        why = path + ": " + why;
        return false;
    }
    return true;
}

}  // namespace

bool open_midi_files(MachineSettings& settings, std::string& error, std::string& warning) {
    std::optional<MidiBackendSetting> midi = read_midi_setting(settings.midi, error);
    if (!midi) return false;
    if (midi->kind == MidiBackendKind::automatic) {
        // From here on the program runs, and its messages speak, as if the
        // setting had named the port found.
        const std::optional<std::string> found = find_module_setting(error);
        if (!found) return false;
        settings.midi = *found;
        midi = read_midi_setting(settings.midi, error);
        if (!midi) return false;
    }
    if (midi->kind == MidiBackendKind::none) return true;  // no cable: nothing to log, no module
    if (!open_setting_log(midi_log(), "QDL55_MIDI_LOG", settings.midi_log_path, error)) return false;
    if (midi->kind != MidiBackendKind::module) return true;
    std::string why;
    switch (settings.module_state) {
    case ModuleStateSource::setting:
        if (!check_module_state(settings.module_state_path, why)) {
            error = "QDL55_MODULE_STATE=" + shown(settings.module_state_path) + ": " + shown(why);
            return false;
        }
        break;
    case ModuleStateSource::standard:
        // The user did not ask for this file: without it the module still
        // works, as it did before it kept its memory.
        if (!prepare_standard_state(settings.module_state_path, why)) {
            warning = "the built-in module keeps its memory for this run only: " + shown(why) +
                      " (set QDL55_MODULE_STATE to a file of your choice, or to none)";
            settings.module_state = ModuleStateSource::memory_only;
            settings.module_state_path.clear();
        }
        break;
    case ModuleStateSource::memory_only: break;
    }
    return true;
}

}  // namespace platform
