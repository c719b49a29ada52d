// The built-in sound module: a stand-in for the real one at the end of the
// MIDI cable, with six parts of 50 timbre bytes, speaking the same exclusive
// messages (manufacturer 0x41, device 0x10, model 0x2B).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/midi/midi_assembler.h"
#include "platform/midi/midi_wire.h"

namespace platform {

namespace module_sysex {
constexpr uint8_t manufacturer = 0x41, device = 0x10, model = 0x2B;
constexpr uint8_t request = 0x11, data_set = 0x12;
constexpr uint8_t timbre_address_high = 0x10, part_address_base = 0x10;
constexpr std::size_t timbre_bytes = 50, parts = 6;
}  // namespace module_sysex

using ModuleMemory = std::array<std::array<uint8_t, module_sysex::timbre_bytes>, module_sysex::parts>;

// The six timbres the module starts with: named, every value in range.
ModuleMemory factory_timbres();

// Whether path can keep the module's memory: a regular file the module can
// read and replace, or a name that is not there yet in a folder that takes
// new files. A link is followed to the file it names. Otherwise false, with
// the reason in why.
bool check_module_state(const std::string& path, std::string& why);

// The memory kept at path: the factory timbres when nothing is there, else
// the file's 300 bytes. False, with the reason in why, for a file that is not
// a regular file, cannot be read or does not hold 300 bytes.
bool read_module_state(const std::string& path, ModuleMemory& memory, std::string& why);

class SoundModule : public MidiBackend {
public:
    static constexpr auto answer_delay = std::chrono::milliseconds(5);

    // With a state path, the memory is read from it when the file exists and
    // written to it after every change.
    explicit SoundModule(std::string state_path = {});
    bool load_state(std::string& error);

    void send(uint8_t byte) override;

    ModuleMemory memory();

    // What the module answers a whole message with (empty for none); applies
    // data sets. Public so its rules can be tested as a table.
    std::vector<uint8_t> handle(const std::vector<uint8_t>& message);

private:
    // Writes memory as the state file; called without mutex_, so that the
    // module's lock is never held for a file write.
    void save_state(const ModuleMemory& memory, unsigned long change);
    std::mutex mutex_;
    ModuleMemory memory_;
    unsigned long changes_ = 0;       // data sets applied, under mutex_
    unsigned long saved_change_ = 0;  // the newest change saved so far, under save_mutex_
    unsigned long sent_change_ = 0;   // the newest change handed to save_state, under mutex_
    bool feeding_ = false;            // inside send(), under mutex_
    std::mutex save_mutex_;           // one state file write at a time, newest last
    std::string state_path_;
    MidiAssembler assembler_;
};

// The built-in module as the far end of the cable (QDL55_MIDI=module), its
// memory kept in state_path between runs (an empty path: for this run only).
std::unique_ptr<MidiBackend> make_sound_module(const std::string& state_path, std::string& error);

}  // namespace platform
