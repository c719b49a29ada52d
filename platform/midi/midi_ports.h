// Every place QDL55_MIDI can reach a module from this host, and the probe
// that asks each one for the timbre of part 1 to find the module among them
// (qdl55tool ports, QDL55_MIDI=auto).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class PortWay { takes, gives, both };

struct MidiPlace {
    std::string setting;  // the QDL55_MIDI value: "jack:synth:", "device:/dev/ttyUSB0"
    PortWay way = PortWay::both;
    std::string about;  // what it is, for the listing; may be empty
};

// A system with nothing to offer: "alsa", "no ALSA sequencer (...)".
struct AbsentSystem {
    std::string system;
    std::string why;
};

struct MidiPlaces {
    std::vector<MidiPlace> places;
    std::vector<AbsentSystem> absent;
};

// The built-in module; each ALSA sequencer port; each JACK MIDI port of a
// running server, and each client with one port each way; the raw MIDI,
// serial and USB serial devices, and the extra devices named (each file once,
// whatever links lead to it).
MidiPlaces find_midi_places(const std::vector<std::string>& extra_devices = {});

enum class ProbeOutcome {
    module,      // a data set of part 1's timbre came back
    other,       // something came back, not that
    silent,      // nothing within probe_wait
    failed,      // the place could not be opened
    not_probed,  // one way only, or the built-in module (which always answers)
};

struct ProbeAnswer {
    ProbeOutcome outcome = ProbeOutcome::not_probed;
    std::string why;  // for failed: the open's error
};

// How long each place is given to answer after the request: the link's own
// limit for a timbre's answer.
constexpr auto probe_wait = std::chrono::milliseconds(1000);

// Asks every place that goes both ways (but the built-in module) at once,
// each on a thread of its own, so the whole probe takes the longest open
// and probe_wait; one answer per place, in their order.
std::vector<ProbeAnswer> probe_midi_places(const std::vector<MidiPlace>& places);

// QDL55_MIDI=auto: the setting of the one place that answers as the module;
// none, or more than one, leaves error naming what was found.
std::optional<std::string> find_module_setting(std::string& error);

}  // namespace platform
