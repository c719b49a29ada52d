// The PC a program runs on, built and taken down in one place: which devices
// it has, the order they start in (the board's interrupt controller and
// timer, the video adapter, the keyboard, the MIDI interface, the interrupt
// thread, the steps of the way out) and the reverse order they end in.
//
// What stays for the whole process, because a thread may reach it until the
// process is gone, is the one exception to that: the I/O bus, the setting
// logs, and the devices at a way out (exit_process ends their threads and
// leaves their memory to the process's end).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/machine/machine.h"

namespace platform {

class MidiBackend;
struct PcDescription;

// A device the PC can have besides its board, as a table of what the PC does
// with it; a hook left empty has nothing to do.
struct PcDevice {
    const char* name;
    // Before anything starts: looks at the files its settings name. False is
    // a bad setting, with the reason in error; a file that cannot be used but
    // has a way round changes settings and says why in warning.
    bool (*check)(MachineSettings& settings, std::string& error, std::string& warning);
    // Makes the device and puts it on the bus; false with a line in error.
    bool (*start)(const PcDescription& pc, std::string& error);
    // At every way out and before stop: lets what is on its way out leave.
    void (*flush)();
    // Ends its threads: nothing of it runs after.
    void (*stop)();
    // Takes it off the bus and frees it, after stop.
    void (*close)();
};

struct PcDescription {
    const char* program = "qdl55";  // names the program in messages
    MachineSettings settings{};
    // The 8253's ports, for a program that programs the timer itself.
    bool timer = false;
    // Requests taken by a thread of the PC's as they come, as a device that
    // raises its line from a thread of its own (the MIDI interface) needs;
    // without it the program takes them at its port accesses and waits.
    bool interrupt_thread = true;
    // The video adapter (platform/pc/video_device.h), or none for a PC
    // without a screen.
    const PcDevice* video = nullptr;
    // The mode the monitor is in, for a program started by another on this PC.
    std::optional<uint8_t> start_video_mode{};
    // The MIDI interface (platform/pc/midi_device.h), or none.
    const PcDevice* midi = nullptr;
    // The cable's far end in place of what QDL55_MIDI names, and a look at
    // each byte the interface takes from its cable (benchmarks).
    std::function<std::unique_ptr<MidiBackend>()> far_end{};
    std::function<void(uint8_t)> midi_received{};
};

struct PcStart {
    bool started = false;
    bool bad_setting = false;  // the settings name what cannot be used
    std::string error;         // one line, when not started
    std::string warning;       // one line to tell, started or not
};

// Builds the PC described, devices in order; on a failure, what was started
// is taken down again. The settings become the machine's (machine_settings).
// One PC at a time: a running one is stopped first.
PcStart start_pc(PcDescription description);
// Lets what is on its way out leave (the bytes still on the MIDI cable).
void flush_pc();
// Ends every device in the reverse order and frees it: on the program's
// thread, or once it has ended. Nothing to do without a PC.
void stop_pc();
// The PC as just started: every device ended and made again from the same
// description. False, with the PC stopped, when it does not start again.
bool reset_pc(std::string& error);
bool pc_running();

}  // namespace platform
