// QDL55_MIDI=alsa[:NAME]: the cable ends in an input and an output port of an
// ALSA sequencer client "qdl55", through RtMidi.
#include <RtMidi.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine/shown.h"
#include "platform/midi/sequencer_backend.h"

namespace platform {

namespace {

constexpr const char* sequencer_path = "/dev/snd/seq";

// The first of the ports whose name contains part, if any.
std::optional<unsigned> find_port(RtMidi& ports, const std::string& part) {
    const unsigned count = ports.getPortCount();
    for (unsigned i = 0; i < count; ++i)
        if (ports.getPortName(i).find(part) != std::string::npos) return i;
    return std::nullopt;
}

bool listed(RtMidi& ports, const std::string& name) {
    const unsigned count = ports.getPortCount();
    for (unsigned i = 0; i < count; ++i)
        if (ports.getPortName(i) == name) return true;
    return false;
}

// RtMidi subscribes our ports to the named ones. A port's listed name carries
// its client and port numbers, so a client that comes back has a new name,
// and the watch connects the port that has NAME again.
class AlsaPort : public SequencerBackend {
public:
    using SequencerBackend::SequencerBackend;
    ~AlsaPort() override { watch_.stop(); }

    bool open(const std::string& port_name, std::string& error) {
        if (!create_ports(error)) return false;
        std::optional<unsigned> source, destination;
        if (!port_name.empty()) {
            // Both lists are taken before our own ports exist, so NAME never finds them.
            source = find_port(*in_, port_name);
            destination = find_port(*out_, port_name);
            if (!source && !destination) {
                error = setting_ + ": no ALSA MIDI port matching " + shown(port_name);
                return false;
            }
        }
        if (source) {
            source_ = in_->getPortName(*source);
            in_->openPort(*source, sequencer_in_port_name);
        } else {
            in_->openVirtualPort(sequencer_in_port_name);
        }
        if (destination) {
            destination_ = out_->getPortName(*destination);
            out_->openPort(*destination, sequencer_out_port_name);
        } else {
            out_->openVirtualPort(sequencer_out_port_name);
        }
        if (!opened(error)) return false;
        if (!port_name.empty()) {
            try {
                // Lists of their own: the ports in use are not touched by the
                // watch's queries.
                list_in_ = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, sequencer_client_name);
                list_out_ = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, sequencer_client_name);
            } catch (const RtMidiError&) {
                return true;  // connected as asked, only not watched
            }
            watch_.start([this, port_name] {
                keep_connected(port_name);
                return true;
            });
        }
        return true;
    }

private:
    // The two RtMidi ends, with every callback in place.
    bool create_ports(std::string& error) {
        try {
            // Before the error callbacks exist RtMidi reports by throwing.
            in_ = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, sequencer_client_name);
            out_ = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, sequencer_client_name);
        } catch (const RtMidiError& e) {
            error = setting_ + ": " + e.getMessage();
            return false;
        }
        in_->setErrorCallback(&AlsaPort::on_error, this);
        out_->setErrorCallback(&AlsaPort::on_error, this);
        // Exclusive messages are what the editor lives on; RtMidi drops them
        // unless told. The rest of the filter is the one JACK's input has too.
        in_->ignoreTypes(false, true, true);
        // RtMidi's own queue is small and drops: take each message as it comes.
        in_->setCallback(&AlsaPort::on_input, this);
        return true;
    }

    // A port whose connection is gone is opened again on the first port that
    // has NAME, when there is one.
    void keep_connected(const std::string& port_name) {
        reconnect(*in_, *list_in_, source_, sequencer_in_port_name, port_name);
        reconnect(*out_, *list_out_, destination_, sequencer_out_port_name, port_name);
    }

    // One direction of keep_connected: port is ours, list its own listing,
    // connected the name of the port it was last connected to.
    void reconnect(RtMidi& port, RtMidi& list, std::string& connected, const char* our_name,
                   const std::string& port_name) {
        if (!connected.empty() && listed(list, connected)) return;
        const auto i = find_port(list, port_name);
        if (!i) return;
        const std::string name = list.getPortName(*i);
        std::lock_guard<std::mutex> guard(ports_mutex_);
        if (port.isPortOpen()) port.closePort();
        if (const auto j = find_port(port, name)) {
            port.openPort(*j, our_name);
            connected = name;
        }
    }

    void send_message(const std::vector<uint8_t>& message) override {
        std::lock_guard<std::mutex> guard(ports_mutex_);
        out_->sendMessage(&message);
    }

    static void on_input(double, std::vector<unsigned char>* message, void* self) {
        static_cast<AlsaPort*>(self)->take_input(message->data(), message->size());
    }

    static void on_error(RtMidiError::Type type, const std::string& text, void* self) {
        if (type == RtMidiError::DEBUG_WARNING) return;
        static_cast<AlsaPort*>(self)->report(text,
                                             type == RtMidiError::WARNING ? Problem::warning : Problem::fails_the_open);
    }

    std::string source_, destination_;  // the names of the ports connected, as listed
    // Held while a port is used or opened again by the watch.
    std::mutex ports_mutex_;
    std::unique_ptr<RtMidiIn> in_;
    std::unique_ptr<RtMidiOut> out_;
    std::unique_ptr<RtMidiIn> list_in_;
    std::unique_ptr<RtMidiOut> list_out_;
    PortWatch watch_;  // declared last: stopped before the ports close
};

}  // namespace

namespace {

// Checked before RtMidi is asked: otherwise the ALSA library prints lines of its own.
bool sequencer_there(std::string& why) {
    if (::access(sequencer_path, R_OK | W_OK) == 0) return true;
    const int e = errno;
    why = std::string("no ALSA sequencer (") + sequencer_path + ": " + std::strerror(e) + ")";
    return false;
}

}  // namespace

std::unique_ptr<MidiBackend> open_alsa_port(const std::string& setting, const std::string& port_name,
                                            std::string& error) {
    if (!sequencer_there(error)) {
        error = setting + ": " + error;
        return nullptr;
    }
    auto port = std::make_unique<AlsaPort>(setting);
    if (!port->open(port_name, error)) return nullptr;
    return port;
}

// A port's listed name carries its client and port numbers, the same in
// both lists for a port that goes both ways.
bool list_alsa_ports(std::vector<SequencerPort>& ports, std::string& why) {
    if (!sequencer_there(why)) return false;
    try {
        RtMidiIn in(RtMidi::LINUX_ALSA, "qdl55-ports");
        RtMidiOut out(RtMidi::LINUX_ALSA, "qdl55-ports");
        for (unsigned i = 0; i < in.getPortCount(); ++i) ports.push_back({in.getPortName(i), false, true});
        for (unsigned i = 0; i < out.getPortCount(); ++i) {
            const std::string name = out.getPortName(i);
            const auto same =
                std::find_if(ports.begin(), ports.end(), [&](const SequencerPort& p) { return p.name == name; });
            if (same != ports.end()) same->takes = true;
            else ports.push_back({name, true, false});
        }
    } catch (const RtMidiError& e) {
        why = e.getMessage();
        return false;
    }
    return true;
}

}  // namespace platform
