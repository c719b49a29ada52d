// What the sequencer module's backends share, whatever system carries the
// messages: the message assembler towards the port, the input's filter and
// its queue until the cable is attached, and the rule for problems (during
// the open they fail it; afterwards the first is told once, naming the
// setting, and the emulation goes on, as over a bad cable).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/midi/midi_assembler.h"
#include "platform/midi/midi_wire.h"
#include "platform/midi/sequencer_module.h"

namespace platform {

constexpr const char* sequencer_client_name = "qdl55";
constexpr const char* sequencer_in_port_name = "MIDI IN";
constexpr const char* sequencer_out_port_name = "MIDI OUT";

// Whether a message from the port is left out before the cable: MIDI time
// code, clock and active sensing, which a sequencer or an interface sends
// many times a second and the editor never reads. Exclusive messages pass.
bool dropped_on_input(const uint8_t* message, std::size_t size);

// A thread that keeps a named port connected: it runs check every interval,
// or sooner when woken, until stopped or until check says it is done.
class PortWatch {
public:
    static constexpr auto interval = std::chrono::milliseconds(250);
    ~PortWatch() { stop(); }
    void start(std::function<bool()> check);
    void wake();  // any thread that may lock a mutex
    void stop();

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false, woken_ = false;
    std::thread thread_;
};

// How a problem the system reports weighs while the open runs.
enum class Problem { fails_the_open, warning };

class SequencerBackend : public MidiBackend {
public:
    explicit SequencerBackend(std::string setting) : setting_(std::move(setting)) {}

    void send(uint8_t byte) final { assembler_.feed(byte); }
    void start() final;

protected:
    // A whole message for the port: an exclusive message cut short by a
    // status byte arrives with its F7 added, as a sequencer carries it only so.
    virtual void send_message(const std::vector<uint8_t>& message) = 0;

    // A message from the port (any thread).
    void take_input(const uint8_t* message, std::size_t size);

    // A problem reported by the system: kept as the open's error while the
    // open runs (a warning is told at once), told once afterwards.
    void report(const std::string& text, Problem weight = Problem::fails_the_open);
    // The end of the open: a problem reported meanwhile fails it.
    bool opened(std::string& error);
    // A problem after the open: told once, the emulation goes on.
    void tell_once(const std::string& text);

    const std::string setting_;  // the QDL55_MIDI value, for messages

private:
    void pass_on(const std::vector<uint8_t>& message);

    std::mutex mutex_;
    bool opening_ = true;
    std::string open_error_;
    bool told_ = false;
    bool started_ = false;
    std::vector<uint8_t> early_;  // arrived before the cable was attached
    std::vector<uint8_t> ended_;  // an exclusive message with its F7 added

    MidiAssembler assembler_{[this](const std::vector<uint8_t>& message) { pass_on(message); }};
};

// The systems' opens, for the module's one entry; setting is the QDL55_MIDI
// value, for messages.
std::unique_ptr<MidiBackend> open_alsa_port(const std::string& setting, const std::string& port_name,
                                            std::string& error);
std::unique_ptr<MidiBackend> open_jack_port(const std::string& setting, const std::string& port_name,
                                            std::string& error);
bool list_alsa_ports(std::vector<SequencerPort>& ports, std::string& why);
bool list_jack_ports(std::vector<SequencerPort>& ports, std::string& why);

}  // namespace platform
