// The machine settings of any values: the input is split at zero bytes into
// QDL55_SCREEN, QDL55_VIDEO, QDL55_KEYS, QDL55_MIDI, QDL55_MPU_IRQ (set as
// they are, an empty field unset) and QDL55_SOUND_LOG, QDL55_MIDI_LOG,
// QDL55_MODULE_STATE, whose first byte picks what stands at the path (a file,
// nothing, a missing folder, a directory, a FIFO with or without a reader, a
// link to a file or to nowhere, a device). Reading them gives settings or one
// line naming the setting; opening their files never waits, takes what can be
// used and refuses, in one line naming the setting, what cannot. Without
// QDL55_MODULE_STATE the module's file is made in a state folder of the
// target's own.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "fuzz/scratch_folder.h"
#include "platform/machine/host_file.h"
#include "platform/machine/machine.h"
#include "platform/midi/midi_machine.h"

namespace {

namespace fs = std::filesystem;

enum class Planted {
    file,
    nothing,
    missing_folder,
    directory,
    fifo,
    fifo_with_reader,
    link_to_file,
    dangling_link,
    device,
    count
};

const fs::path& folder() { return fuzz::scratch_folder("qdl55-fuzz-settings"); }

// Plants what the selector picks under name; the path to give the setting.
std::string plant(uint8_t selector, const std::string& name, std::vector<int>& readers, Planted& planted) {
    planted = static_cast<Planted>(selector % static_cast<uint8_t>(Planted::count));
    const fs::path path = folder() / name;
    switch (planted) {
    case Planted::file: std::ofstream(path, std::ios::binary) << std::string(300, '\x01'); break;
    case Planted::nothing: break;
    case Planted::missing_folder: return (folder() / "missing" / name).string();
    case Planted::directory: fs::create_directory(path); break;
    case Planted::fifo: mkfifo(path.c_str(), 0666); break;
    case Planted::fifo_with_reader:
        mkfifo(path.c_str(), 0666);
        readers.push_back(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        break;
    case Planted::link_to_file:
        std::ofstream(folder() / (name + ".real"), std::ios::binary) << std::string(300, '\x02');
        fs::create_symlink(name + ".real", path);
        break;
    case Planted::dangling_link: fs::create_symlink("missing/" + name, path); break;
    case Planted::device: return "/dev/null";
    case Planted::count: break;
    }
    return path.string();
}

bool one_line_naming(const std::string& error, const std::string& setting) {
    return error.rfind(setting, 0) == 0 && error.find('\n') == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) fields.emplace_back();
        else fields.back() += static_cast<char>(data[i]);
    }
    fields.resize(8);
    for (const auto& entry : fs::directory_iterator(folder())) fs::remove_all(entry.path());
    const fs::path state_home = folder() / "state";
    setenv("XDG_STATE_HOME", state_home.c_str(), 1);

    const char* text_settings[] = {"QDL55_SCREEN", "QDL55_VIDEO", "QDL55_KEYS", "QDL55_MIDI", "QDL55_MPU_IRQ"};
    for (std::size_t i = 0; i < 5; ++i) {
        if (fields[i].empty()) unsetenv(text_settings[i]);
        else setenv(text_settings[i], fields[i].c_str(), 1);
    }
    const char* path_settings[] = {"QDL55_SOUND_LOG", "QDL55_MIDI_LOG", "QDL55_MODULE_STATE"};
    Planted planted[3] = {};
    std::vector<int> readers;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string& field = fields[5 + i];
        if (field.empty()) {
            unsetenv(path_settings[i]);
            continue;
        }
        const std::string path = plant(static_cast<uint8_t>(field[0]), "p" + std::to_string(i), readers, planted[i]);
        setenv(path_settings[i], path.c_str(), 1);
    }

    std::string error;
    auto settings = platform::read_machine_settings(error);
    if (!settings) {
        if (!one_line_naming(error, "QDL55_")) __builtin_trap();
    } else {
        if (!fields[4].empty() && settings->mpu_irq != fields[4][0] - '0') __builtin_trap();
        if (!fields[3].empty() && settings->midi != fields[3]) __builtin_trap();
        if (settings->screen == platform::ScreenKind::headless && settings->key_script_path.empty()) __builtin_trap();

        // What no program can use: a directory, a FIFO nobody reads, a folder
        // that is not there. What it must take: a file, a FIFO with a reader.
        auto unusable = [](Planted p) {
            return p == Planted::directory || p == Planted::fifo || p == Planted::missing_folder;
        };
        auto usable_log = [](Planted p) {
            return p == Planted::file || p == Planted::nothing || p == Planted::fifo_with_reader ||
                   p == Planted::link_to_file || p == Planted::device;
        };
        std::string why;
        const bool sound = platform::open_sound_log(*settings, why);
        if (!fields[5].empty()) {
            if (sound ? unusable(planted[0]) : usable_log(planted[0])) __builtin_trap();
            if (!sound && !one_line_naming(why, "QDL55_SOUND_LOG=")) __builtin_trap();
        }
        if (sound) platform::sound_log().write_line("3000 Hz 500 ms");

        // QDL55_MIDI=auto asks every port on the machine for a timbre, a
        // second's talk with whatever is plugged in: the tests cover it, the
        // fuzz input only reaches its name.
        why.clear();
        std::string warning;
        const auto backend = platform::read_midi_setting(settings->midi, why);
        if (backend && backend->kind == platform::MidiBackendKind::automatic) {
            platform::close_setting_files();
            for (const int fd : readers)
                if (fd >= 0) close(fd);
            return 0;
        }
        const bool midi = platform::open_midi_files(*settings, why, warning);
        const bool cable = settings->midi != "none";
        const bool module = settings->midi == "module";
        if (!midi && !(one_line_naming(why, "QDL55_MIDI_LOG=") || one_line_naming(why, "QDL55_MODULE_STATE=")))
            __builtin_trap();
        if (midi && cable && !fields[6].empty() && unusable(planted[1])) __builtin_trap();
        if (midi && module && !fields[7].empty() &&
            (unusable(planted[2]) || planted[2] == Planted::dangling_link || planted[2] == Planted::device))
            __builtin_trap();
        const bool log_fine = fields[6].empty() || usable_log(planted[1]);
        const bool state_fine = !module || fields[7].empty() || planted[2] == Planted::file ||
                                planted[2] == Planted::nothing || planted[2] == Planted::link_to_file;
        if (!midi && (!cable || (log_fine && state_fine))) __builtin_trap();
        // The standard file, in a folder that can be made, is always taken.
        if (midi && module && fields[7].empty() &&
            (!warning.empty() || settings->module_state_path != (state_home / "qdl55" / "module-state").string() ||
             !fs::is_directory(state_home / "qdl55")))
            __builtin_trap();
        if (midi) platform::midi_log().write_line("0 out F0 41 10 2B 11 10 10 00 00 00 32 2E F7");
    }
    platform::close_setting_files();
    for (const int fd : readers)
        if (fd >= 0) close(fd);
    return 0;
}
