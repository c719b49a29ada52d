// The sequencer module. QDL55_MIDI=alsa[:NAME]: the interface's cable ends in
// an input and an output port of an ALSA sequencer client "qdl55", through
// RtMidi.
#include <RtMidi.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/midi/midi_assembler.h"
#include "platform/midi/sequencer_module.h"

namespace platform {

namespace {

constexpr const char* client_name = "qdl55";
constexpr const char* sequencer_path = "/dev/snd/seq";

// The first of the ports whose name contains part, if any.
template <typename Ports>
std::optional<unsigned> find_port(Ports& ports, const std::string& part) {
    const unsigned count = ports.getPortCount();
    for (unsigned i = 0; i < count; ++i)
        if (ports.getPortName(i).find(part) != std::string::npos) return i;
    return std::nullopt;
}

class AlsaSequencer : public MidiBackend {
public:
    explicit AlsaSequencer(std::string setting) : setting_(std::move(setting)) {}

    bool open(const std::string& port_name, std::string& error) {
        try {
            // Before the error callbacks exist RtMidi reports by throwing.
            in_ = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, client_name);
            out_ = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, client_name);
        } catch (const RtMidiError& e) {
            error = setting_ + ": " + e.getMessage();
            return false;
        }
        in_->setErrorCallback(&AlsaSequencer::on_error, this);
        out_->setErrorCallback(&AlsaSequencer::on_error, this);
        // Exclusive messages are what the editor lives on; RtMidi drops them unless told.
        in_->ignoreTypes(false, true, true);
        // RtMidi's own queue is small and drops: take each message as it comes.
        in_->setCallback(&AlsaSequencer::on_input, this);

        std::optional<unsigned> source, destination;
        if (!port_name.empty()) {
            // Both lists are taken before our own ports exist, so NAME never finds them.
            source = find_port(*in_, port_name);
            destination = find_port(*out_, port_name);
            if (!source && !destination) {
                error = "no ALSA MIDI port matching " + port_name;
                return false;
            }
        }
        if (source) in_->openPort(*source, "MIDI IN");
        else in_->openVirtualPort("MIDI IN");
        if (destination) out_->openPort(*destination, "MIDI OUT");
        else out_->openVirtualPort("MIDI OUT");

        std::lock_guard<std::mutex> guard(mutex_);
        opening_ = false;
        if (!open_error_.empty()) {
            error = setting_ + ": " + open_error_;
            return false;
        }
        return true;
    }

    void send(uint8_t byte) override { assembler_.feed(byte); }

    void start() override {
        std::lock_guard<std::mutex> guard(mutex_);
        started_ = true;
        if (!early_.empty()) deliver(early_.data(), early_.size());
        early_.clear();
    }

private:
    void send_message(const std::vector<uint8_t>& message) {
        if (message.front() == 0xF0 && message.back() != 0xF7) {
            // Cut short by a status byte: over all the same, but the sequencer
            // carries an exclusive message only with its F7.
            std::vector<uint8_t> ended = message;
            ended.push_back(0xF7);
            out_->sendMessage(&ended);
            return;
        }
        out_->sendMessage(&message);
    }

    static void on_input(double, std::vector<unsigned char>* message, void* self) {
        auto& me = *static_cast<AlsaSequencer*>(self);
        std::lock_guard<std::mutex> guard(me.mutex_);
        if (me.started_) me.deliver(message->data(), message->size());
        else me.early_.insert(me.early_.end(), message->begin(), message->end());
    }

    // During the open an error fails the open; afterwards the first problem is
    // told once and the emulation goes on (a lost message, as on a bad cable).
    static void on_error(RtMidiError::Type type, const std::string& text, void* self) {
        if (type == RtMidiError::DEBUG_WARNING) return;
        auto& me = *static_cast<AlsaSequencer*>(self);
        std::lock_guard<std::mutex> guard(me.mutex_);
        if (me.opening_ && type != RtMidiError::WARNING) {
            if (me.open_error_.empty()) me.open_error_ = text;
            return;
        }
        if (me.told_) return;
        me.told_ = true;
        std::fprintf(stderr, "%s: %s\n", me.setting_.c_str(), text.c_str());
    }

    std::string setting_;  // the QDL55_MIDI value, for messages
    // Declared before the ports: RtMidi's threads may still call back while
    // the ports close.
    std::mutex mutex_;
    bool opening_ = true;
    std::string open_error_;
    bool told_ = false;
    bool started_ = false;
    std::vector<uint8_t> early_;  // arrived before the cable was attached

    std::unique_ptr<RtMidiIn> in_;
    std::unique_ptr<RtMidiOut> out_;
    // RtMidi sends only whole messages.
    MidiAssembler assembler_{[this](const std::vector<uint8_t>& message) { send_message(message); }};
};

std::unique_ptr<MidiBackend> open_port(const std::string& system, const std::string& port_name, std::string& error) {
    const std::string setting = "QDL55_MIDI=" + system + (port_name.empty() ? std::string() : ":" + port_name);
    if (system != "alsa") {
        error = setting + ": no such sequencer system in " + sequencer_module_file;
        return nullptr;
    }
    // Checked first: otherwise the ALSA library prints lines of its own.
    if (::access(sequencer_path, R_OK | W_OK) != 0) {
        const int e = errno;
        error = setting + ": no ALSA sequencer (" + sequencer_path + ": " + std::strerror(e) + ")";
        return nullptr;
    }
    auto sequencer = std::make_unique<AlsaSequencer>(setting);
    if (!sequencer->open(port_name, error)) return nullptr;
    return sequencer;
}

}  // namespace

}  // namespace platform

// The module's one exported name.
extern "C" __attribute__((visibility("default"))) const platform::SequencerModule qdl55_sequencer_module{
    {platform::sequencer_module_version},
    platform::open_port,
};
