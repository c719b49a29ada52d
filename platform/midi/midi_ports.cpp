#include "platform/midi/midi_ports.h"

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/machine/machine.h"
#include "platform/midi/midi_assembler.h"
#include "platform/midi/midi_machine.h"
#include "platform/midi/sound_module.h"

namespace platform {

namespace {

namespace fs = std::filesystem;
namespace sx = module_sysex;

constexpr uint8_t exclusive = 0xF0, end_of_exclusive = 0xF7, first_real_time = 0xF8;

// Where the kernel puts raw MIDI, serial and USB serial devices, as the
// listing names them.
constexpr const char* device_patterns = "/dev/snd/midiC*D*, /dev/ttyUSB*, /dev/ttyACM*, /dev/serial/by-id/*";

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The names in folder that begin with prefix, sorted.
std::vector<std::string> names_in(const fs::path& folder, const char* prefix) {
    std::vector<std::string> out;
    std::error_code e;
    for (fs::directory_iterator it(folder, e), end; !e && it != end; it.increment(e))
        if (starts_with(it->path().filename().string(), prefix)) out.push_back(it->path().string());
    std::sort(out.begin(), out.end());
    return out;
}

bool raw_midi_name(const std::string& path) {
    const std::string name = fs::path(path).filename().string();
    return starts_with(name, "midiC") && name.find('D') != std::string::npos;
}

std::vector<std::string> standard_devices() {
    std::vector<std::string> found;
    // The stable names first: a by-id link and the device it names are one.
    for (const std::string& p : names_in("/dev/serial/by-id", "")) found.push_back(p);
    for (const std::string& p : names_in("/dev/snd", "midiC"))
        if (raw_midi_name(p)) found.push_back(p);
    for (const char* prefix : {"ttyUSB", "ttyACM"})
        for (const std::string& p : names_in("/dev", prefix)) found.push_back(p);
    return found;
}

std::string real_path(const std::string& path) {
    std::error_code e;
    const fs::path real = fs::canonical(path, e);
    return e ? path : real.string();
}

PortWay way_of(const SequencerPort& p) {
    return p.takes && p.gives ? PortWay::both : p.takes ? PortWay::takes : PortWay::gives;
}

// The request Read timbre sends for part 1.
std::vector<uint8_t> part_one_request() {
    std::vector<uint8_t> m = {exclusive,
                              sx::manufacturer,
                              sx::device,
                              sx::model,
                              sx::request,
                              sx::timbre_address_high,
                              sx::part_address_base,
                              0x00,
                              0x00,
                              0x00,
                              static_cast<uint8_t>(sx::timbre_bytes)};
    m.push_back(exclusive_checksum(m.data() + 5, m.size() - 5));
    m.push_back(end_of_exclusive);
    return m;
}

// Whether bytes (real-time ones left out) hold a whole data set of part 1's
// timbre with its checksum right.
bool holds_module_answer(const std::vector<uint8_t>& bytes) {
    const uint8_t header[] = {exclusive,
                              sx::manufacturer,
                              sx::device,
                              sx::model,
                              sx::data_set,
                              sx::timbre_address_high,
                              sx::part_address_base,
                              0x00};
    constexpr std::size_t length = sizeof header + sx::timbre_bytes + 2;
    for (std::size_t at = 0; at + length <= bytes.size(); ++at) {
        if (!std::equal(std::begin(header), std::end(header), bytes.begin() + static_cast<std::ptrdiff_t>(at)))
            continue;
        const uint8_t* data = bytes.data() + at + 5;
        const std::size_t summed = 3 + sx::timbre_bytes;
        if (std::all_of(data + 3, data + summed, [](uint8_t b) { return b < 0x80; }) &&
            data[summed] == exclusive_checksum(data, summed) && data[summed + 1] == end_of_exclusive)
            return true;
    }
    return false;
}

std::unique_ptr<MidiBackend> open_place(const std::string& setting, std::string& error) {
    const std::optional<MidiBackendSetting> midi = read_midi_setting(setting, error);
    if (!midi) return nullptr;
    switch (midi->kind) {
    case MidiBackendKind::device: return open_midi_device(midi->argument, error);
    case MidiBackendKind::alsa:
    case MidiBackendKind::jack: return open_sequencer_port(midi_backend_name(midi->kind), midi->argument, error);
    default: error = "QDL55_MIDI=" + setting + ": not a port"; return nullptr;
    }
}

// What came back from one place, from the far end's threads.
struct Heard {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<uint8_t> bytes;
};

ProbeAnswer probe_place(const std::string& setting) {
    ProbeAnswer answer;
    std::string error;
    std::unique_ptr<MidiBackend> backend = open_place(setting, error);
    if (!backend) {
        answer.outcome = ProbeOutcome::failed;
        answer.why = error;
        return answer;
    }
    auto heard = std::make_shared<Heard>();
    const auto take = [heard](const uint8_t* bytes, std::size_t count) {
        {
            std::lock_guard<std::mutex> guard(heard->mutex);
            for (std::size_t i = 0; i < count; ++i)
                if (bytes[i] < first_real_time) heard->bytes.push_back(bytes[i]);
        }
        heard->changed.notify_all();
    };
    backend->deliver = take;
    backend->deliver_at = [take](const uint8_t* bytes, std::size_t count, std::chrono::steady_clock::time_point) {
        take(bytes, count);
    };
    backend->start();
    for (const uint8_t b : part_one_request()) backend->send(b);
    {
        std::unique_lock<std::mutex> lock(heard->mutex);
        heard->changed.wait_for(lock, probe_wait, [&] { return holds_module_answer(heard->bytes); });
        answer.outcome = holds_module_answer(heard->bytes) ? ProbeOutcome::module
                         : heard->bytes.empty()            ? ProbeOutcome::silent
                                                           : ProbeOutcome::other;
    }
    backend.reset();
    return answer;
}

}  // namespace

MidiPlaces find_midi_places(const std::vector<std::string>& extra_devices) {
    MidiPlaces found;
    found.places.push_back({"module", PortWay::both, "the built-in sound module"});
    for (const char* system : {"alsa", "jack"}) {
        std::vector<SequencerPort> ports;
        std::string why;
        if (!list_sequencer_ports(system, ports, why)) {
            found.absent.push_back({system, why});
            continue;
        }
        if (ports.empty()) found.absent.push_back({system, std::string("no MIDI ports")});
        for (const SequencerPort& p : ports) {
            std::string about;
            if (std::string(system) == "jack" && !p.name.empty() && p.name.back() == ':')
                about = "client " + p.name.substr(0, p.name.size() - 1) + ", its one port each way";
            found.places.push_back({std::string(system) + ":" + p.name, way_of(p), about});
        }
    }
    std::vector<std::string> seen;
    bool any_device = false;
    const auto add_device = [&](const std::string& path, const char* about) {
        const std::string real = real_path(path);
        if (std::find(seen.begin(), seen.end(), real) != seen.end()) return;
        seen.push_back(real);
        any_device = true;
        std::string text = about;
        if (real != path) text += (text.empty() ? "" : ", ") + ("the device " + real);
        found.places.push_back({"device:" + path, PortWay::both, text});
    };
    for (const std::string& p : standard_devices()) add_device(p, raw_midi_name(p) ? "raw MIDI" : "serial");
    for (const std::string& p : extra_devices) add_device(p, "");
    if (!any_device) found.absent.push_back({"device", std::string("no MIDI devices (") + device_patterns + ")"});
    return found;
}

std::vector<ProbeAnswer> probe_midi_places(const std::vector<MidiPlace>& places) {
    std::vector<ProbeAnswer> answers(places.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < places.size(); ++i) {
        if (places[i].way != PortWay::both || places[i].setting == "module") continue;
        threads.emplace_back([&answers, &places, i] { answers[i] = probe_place(places[i].setting); });
    }
    for (std::thread& t : threads) t.join();
    return answers;
}

std::optional<std::string> find_module_setting(std::string& error) {
    const MidiPlaces found = find_midi_places();
    const std::vector<ProbeAnswer> answers = probe_midi_places(found.places);
    std::vector<std::string> modules, asked;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        if (answers[i].outcome == ProbeOutcome::not_probed) continue;
        asked.push_back(found.places[i].setting);
        if (answers[i].outcome == ProbeOutcome::module) modules.push_back(found.places[i].setting);
    }
    const auto listed = [](const std::vector<std::string>& names) {
        std::string text;
        for (const std::string& n : names) text += (text.empty() ? "" : ", ") + shown(n);
        return text;
    };
    if (modules.size() == 1) return modules.front();
    if (modules.empty())
        error = "QDL55_MIDI=auto: no port answered as the module (" +
                (asked.empty() ? std::string("no port goes both ways") : "asked " + listed(asked)) +
                "; see qdl55tool ports)";
    else
        error = "QDL55_MIDI=auto: " + std::to_string(modules.size()) +
                " ports answered as the module: " + listed(modules) + " (name one of them)";
    return std::nullopt;
}

}  // namespace platform
