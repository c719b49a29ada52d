// The sequencer module. QDL55_MIDI=alsa[:NAME] or jack[:NAME]: the
// interface's cable ends in an input and an output port of a client "qdl55"
// of the ALSA sequencer or of a JACK server, through RtMidi. A port named by
// NAME that goes away is connected again once a port of that name is back.
#include <RtMidi.h>
#include <jack/jack.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/midi/midi_assembler.h"
#include "platform/midi/sequencer_module.h"

namespace platform {

namespace {

constexpr const char* client_name = "qdl55";
constexpr const char* in_port_name = "MIDI IN";
constexpr const char* out_port_name = "MIDI OUT";
constexpr const char* sequencer_path = "/dev/snd/seq";
// The JACK client that watches and makes the connections; it has no ports,
// so patchbays show only "qdl55".
constexpr const char* jack_watch_name = "qdl55-watch";
// A port that comes back is connected again well within a second; JACK also
// wakes the watch at once when ports come and go.
constexpr auto watch_interval = std::chrono::milliseconds(250);

// The first of the ports whose name contains part, if any.
template <typename Ports>
std::optional<unsigned> find_port(Ports& ports, const std::string& part) {
    const unsigned count = ports.getPortCount();
    for (unsigned i = 0; i < count; ++i)
        if (ports.getPortName(i).find(part) != std::string::npos) return i;
    return std::nullopt;
}

// What both systems share: RtMidi's two ports, the message assembler towards
// them, the locked queue from them, the error report, and the thread that
// keeps a named port connected.
class SequencerPort : public MidiBackend {
public:
    SequencerPort(RtMidi::Api api, std::string setting) : api_(api), setting_(std::move(setting)) {}
    ~SequencerPort() override { stop_watch(); }

    void send(uint8_t byte) override { assembler_.feed(byte); }

    void start() override {
        std::lock_guard<std::mutex> guard(mutex_);
        started_ = true;
        if (!early_.empty()) deliver(early_.data(), early_.size());
        early_.clear();
    }

protected:
    // The two RtMidi ends, with every callback in place.
    bool create_ports(std::string& error) {
        try {
            // Before the error callbacks exist RtMidi reports by throwing.
            in_ = std::make_unique<RtMidiIn>(api_, client_name);
            out_ = std::make_unique<RtMidiOut>(api_, client_name);
        } catch (const RtMidiError& e) {
            error = setting_ + ": " + e.getMessage();
            return false;
        }
        in_->setErrorCallback(&SequencerPort::on_error, this);
        out_->setErrorCallback(&SequencerPort::on_error, this);
        // Exclusive messages are what the editor lives on; RtMidi drops them unless told.
        in_->ignoreTypes(false, true, true);
        // RtMidi's own queue is small and drops: take each message as it comes.
        in_->setCallback(&SequencerPort::on_input, this);
        return true;
    }

    // The end of the open: an error RtMidi reported meanwhile fails it.
    bool opened(std::string& error) {
        std::lock_guard<std::mutex> guard(mutex_);
        opening_ = false;
        if (!open_error_.empty()) {
            error = setting_ + ": " + open_error_;
            return false;
        }
        return true;
    }

    // Runs check() every watch_interval, or sooner when woken, until the end.
    void start_watch(std::function<bool()> check) {
        watch_ = std::thread([this, check = std::move(check)] {
            std::unique_lock<std::mutex> lock(watch_mutex_);
            while (!stopping_) {
                woken_ = false;
                lock.unlock();
                const bool go_on = check();
                lock.lock();
                if (!go_on) return;
                wake_.wait_for(lock, watch_interval, [this] { return stopping_ || woken_; });
            }
        });
    }
    void wake_watch() {
        {
            std::lock_guard<std::mutex> guard(watch_mutex_);
            woken_ = true;
        }
        wake_.notify_one();
    }
    void stop_watch() {
        {
            std::lock_guard<std::mutex> guard(watch_mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        if (watch_.joinable()) watch_.join();
    }

    // A problem after the open: told once, the emulation goes on.
    void tell_once(const std::string& text) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (told_) return;
        told_ = true;
        std::fprintf(stderr, "%s: %s\n", setting_.c_str(), text.c_str());
    }

    RtMidi::Api api_;
    std::string setting_;  // the QDL55_MIDI value, for messages
    // Declared before the ports: RtMidi's threads may still call back while
    // the ports close.
    std::mutex mutex_;
    bool opening_ = true;
    std::string open_error_;
    bool told_ = false;
    bool started_ = false;
    std::vector<uint8_t> early_;  // arrived before the cable was attached

    // Held while a port is used or opened again by the watch.
    std::mutex ports_mutex_;
    std::unique_ptr<RtMidiIn> in_;
    std::unique_ptr<RtMidiOut> out_;

private:
    void send_message(const std::vector<uint8_t>& message) {
        std::lock_guard<std::mutex> guard(ports_mutex_);
        if (!out_) return;  // closed at the exit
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
        auto& me = *static_cast<SequencerPort*>(self);
        std::lock_guard<std::mutex> guard(me.mutex_);
        if (me.started_) me.deliver(message->data(), message->size());
        else me.early_.insert(me.early_.end(), message->begin(), message->end());
    }

    // During the open an error fails the open; afterwards the first problem is
    // told once and the emulation goes on (a lost message, as on a bad cable).
    static void on_error(RtMidiError::Type type, const std::string& text, void* self) {
        if (type == RtMidiError::DEBUG_WARNING) return;
        auto& me = *static_cast<SequencerPort*>(self);
        {
            std::lock_guard<std::mutex> guard(me.mutex_);
            if (me.opening_ && type != RtMidiError::WARNING) {
                if (me.open_error_.empty()) me.open_error_ = text;
                return;
            }
        }
        me.tell_once(text);
    }

    std::mutex watch_mutex_;
    std::condition_variable wake_;
    bool stopping_ = false, woken_ = false;
    std::thread watch_;  // joined before the ports close

    // RtMidi sends only whole messages.
    MidiAssembler assembler_{[this](const std::vector<uint8_t>& message) { send_message(message); }};
};

// ALSA: RtMidi subscribes our ports to the named ones. A port's listed name
// carries its client and port numbers, so a client that comes back has a new
// name, and the watch connects the port that has NAME again.
class AlsaPort : public SequencerPort {
public:
    explicit AlsaPort(std::string setting) : SequencerPort(RtMidi::LINUX_ALSA, std::move(setting)) {}
    ~AlsaPort() override { stop_watch(); }

    bool open(const std::string& port_name, std::string& error) {
        if (!create_ports(error)) return false;
        std::optional<unsigned> source, destination;
        if (!port_name.empty()) {
            // Both lists are taken before our own ports exist, so NAME never finds them.
            source = find_port(*in_, port_name);
            destination = find_port(*out_, port_name);
            if (!source && !destination) {
                error = setting_ + ": no ALSA MIDI port matching " + port_name;
                return false;
            }
        }
        if (source) {
            source_ = in_->getPortName(*source);
            in_->openPort(*source, in_port_name);
        } else {
            in_->openVirtualPort(in_port_name);
        }
        if (destination) {
            destination_ = out_->getPortName(*destination);
            out_->openPort(*destination, out_port_name);
        } else {
            out_->openVirtualPort(out_port_name);
        }
        if (!opened(error)) return false;
        if (!port_name.empty()) {
            try {
                // Lists of their own: the ports in use are not touched by the
                // watch's queries.
                list_in_ = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, client_name);
                list_out_ = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, client_name);
            } catch (const RtMidiError&) {
                return true;  // connected as asked, only not watched
            }
            start_watch([this, port_name] {
                keep_connected(port_name);
                return true;
            });
        }
        return true;
    }

private:
    template <typename Ports>
    static bool listed(Ports& ports, const std::string& name) {
        const unsigned count = ports.getPortCount();
        for (unsigned i = 0; i < count; ++i)
            if (ports.getPortName(i) == name) return true;
        return false;
    }

    // A port whose connection is gone is opened again on the first port that
    // has NAME, when there is one.
    void keep_connected(const std::string& port_name) {
        if (source_.empty() || !listed(*list_in_, source_)) {
            if (const auto i = find_port(*list_in_, port_name)) {
                const std::string name = list_in_->getPortName(*i);
                std::lock_guard<std::mutex> guard(ports_mutex_);
                if (in_->isPortOpen()) in_->closePort();
                if (const auto j = find_port(*in_, name)) {
                    in_->openPort(*j, in_port_name);
                    source_ = name;
                }
            }
        }
        if (destination_.empty() || !listed(*list_out_, destination_)) {
            if (const auto i = find_port(*list_out_, port_name)) {
                const std::string name = list_out_->getPortName(*i);
                std::lock_guard<std::mutex> guard(ports_mutex_);
                if (out_->isPortOpen()) out_->closePort();
                if (const auto j = find_port(*out_, name)) {
                    out_->openPort(*j, out_port_name);
                    destination_ = name;
                }
            }
        }
    }

    std::string source_, destination_;  // the names of the ports connected, as listed
    std::unique_ptr<RtMidiIn> list_in_;
    std::unique_ptr<RtMidiOut> list_out_;
};

// libjack's own lines (a server it cannot reach, a lost connection) would land
// in the middle of the screen; what matters of them is told by the open's
// error or the line on the server's end.
void quiet_jack_line(const char*) {}

// JACK: RtMidi's two clients ("qdl55" and, as JACK renames the second,
// "qdl55-01") each hold one port; a third client without ports connects them.
// JACK keeps a port's name when its client comes back, so the watch looks at
// what our ports are connected to rather than at names.
class JackPort;
JackPort* open_jack_port = nullptr;  // the one the exit closes

class JackPort : public SequencerPort {
public:
    explicit JackPort(std::string setting) : SequencerPort(RtMidi::UNIX_JACK, std::move(setting)) {}
    ~JackPort() override {
        if (open_jack_port == this) open_jack_port = nullptr;
        close();
    }

    // Our clients leave the server, which otherwise finds out only later
    // that the process is gone and meanwhile holds up the others' cycles.
    void close() {
        stop_watch();
        std::unique_ptr<RtMidiIn> in;
        std::unique_ptr<RtMidiOut> out;
        {
            std::lock_guard<std::mutex> guard(ports_mutex_);
            in = std::move(in_);
            out = std::move(out_);
        }
        in.reset();
        out.reset();
        if (watch_client_) jack_client_close(watch_client_);
        watch_client_ = nullptr;
    }

    bool open(const std::string& port_name, std::string& error) {
        // Checked first, by a client that never starts a server: RtMidi would
        // print its own warning for a missing one.
        jack_status_t status{};
        watch_client_ = jack_client_open(jack_watch_name, JackNoStartServer, &status);
        if (!watch_client_) {
            const char* server = std::getenv("JACK_DEFAULT_SERVER");
            error = setting_ + ": no JACK server running (server \"" + (server && *server ? server : "default") + "\")";
            return false;
        }
        jack_on_shutdown(watch_client_, &JackPort::on_shutdown, this);
        jack_set_port_registration_callback(watch_client_, &JackPort::on_port_change, this);
        jack_set_port_connect_callback(watch_client_, &JackPort::on_connection_change, this);
        jack_set_process_callback(watch_client_, &JackPort::on_cycle, this);
        if (jack_activate(watch_client_) != 0) {
            error = setting_ + ": the JACK server refused a client";
            return false;
        }

        const std::vector<std::string> before = midi_ports(0);
        if (!create_ports(error)) return false;
        in_->openVirtualPort(in_port_name);
        out_->openVirtualPort(out_port_name);
        if (!opened(error)) return false;
        for (const std::string& name : midi_ports(0)) {
            if (std::find(before.begin(), before.end(), name) != before.end()) continue;
            const std::string suffix = name.substr(name.find(':') + 1);
            if (suffix == in_port_name) in_name_ = name;
            if (suffix == out_port_name) out_name_ = name;
        }
        if (in_name_.empty() || out_name_.empty()) {
            error = setting_ + ": the JACK server did not show our ports";
            return false;
        }
        if (port_name.empty()) return true;
        if (!keep_connected(port_name)) {
            error = setting_ + ": no JACK MIDI port matching " + port_name;
            return false;
        }
        // A new connection carries from the server's next graph on: the
        // program's first message must not go out before it.
        flush(std::chrono::milliseconds(500));
        start_watch([this, port_name] {
            if (server_gone_) {
                tell_once("the JACK server has stopped");
                return false;
            }
            keep_connected(port_name);
            return true;
        });
        return true;
    }

    // RtMidi hands each message to its client's next cycle: once the server
    // has run two, the last one has left (and a connection made before is
    // in use).
    void flush(std::chrono::milliseconds limit) override {
        const unsigned long from = cycles_.load();
        const auto give_up = std::chrono::steady_clock::now() + limit;
        while (cycles_.load() < from + 2 && !server_gone_ && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

private:
    // The full names of the MIDI ports with all of flags.
    std::vector<std::string> midi_ports(unsigned long flags) {
        std::vector<std::string> names;
        if (const char** ports = jack_get_ports(watch_client_, nullptr, JACK_DEFAULT_MIDI_TYPE, flags)) {
            for (const char** p = ports; *p; ++p) names.emplace_back(*p);
            jack_free(ports);
        }
        return names;
    }

    // Connects each of our ports that is connected to no port with NAME to
    // the first such port (other than our own) that goes the other way.
    // False when NAME matches no port either way.
    bool keep_connected(const std::string& port_name) {
        bool found = false;
        const auto link = [&](const std::string& ours, unsigned long flags, bool ours_is_input) {
            std::vector<std::string> candidates;
            for (const std::string& name : midi_ports(flags))
                if (name != in_name_ && name != out_name_ && name.find(port_name) != std::string::npos)
                    candidates.push_back(name);
            if (candidates.empty()) return;
            found = true;
            const jack_port_t* port = jack_port_by_name(watch_client_, ours.c_str());
            if (!port) return;
            for (const std::string& name : candidates)
                if (jack_port_connected_to(port, name.c_str())) return;
            const std::string& first = candidates.front();
            if (ours_is_input) jack_connect(watch_client_, first.c_str(), ours.c_str());
            else jack_connect(watch_client_, ours.c_str(), first.c_str());
        };
        link(in_name_, JackPortIsOutput, true);
        link(out_name_, JackPortIsInput, false);
        return found;
    }

    // JACK's notifications come on its own thread, which may not call the
    // server: they only wake the watch.
    static void on_port_change(jack_port_id_t, int, void* self) { static_cast<JackPort*>(self)->wake_watch(); }
    static void on_connection_change(jack_port_id_t, jack_port_id_t, int, void* self) {
        static_cast<JackPort*>(self)->wake_watch();
    }
    static int on_cycle(jack_nframes_t, void* self) {
        ++static_cast<JackPort*>(self)->cycles_;
        return 0;
    }
    static void on_shutdown(void* self) {
        auto& me = *static_cast<JackPort*>(self);
        me.server_gone_ = true;
        me.wake_watch();
    }

    jack_client_t* watch_client_ = nullptr;
    std::atomic<bool> server_gone_{false};
    std::atomic<unsigned long> cycles_{0};  // the server's cycles so far
    std::string in_name_, out_name_;        // our own ports' full names
};

std::unique_ptr<MidiBackend> open_port(const std::string& system, const std::string& port_name, std::string& error) {
    const std::string setting = "QDL55_MIDI=" + system + (port_name.empty() ? std::string() : ":" + port_name);
    if (system == "alsa") {
        // Checked first: otherwise the ALSA library prints lines of its own.
        if (::access(sequencer_path, R_OK | W_OK) != 0) {
            const int e = errno;
            error = setting + ": no ALSA sequencer (" + sequencer_path + ": " + std::strerror(e) + ")";
            return nullptr;
        }
        auto port = std::make_unique<AlsaPort>(setting);
        if (!port->open(port_name, error)) return nullptr;
        return port;
    }
    if (system == "jack") {
        // The program never starts a server of its own, whatever RtMidi or
        // another library asks for.
        ::setenv("JACK_NO_START_SERVER", "1", 1);
        jack_set_error_function(quiet_jack_line);
        jack_set_info_function(quiet_jack_line);
        auto port = std::make_unique<JackPort>(setting);
        if (!port->open(port_name, error)) return nullptr;
        // The backend lives until the process ends; its clients are closed
        // then, after the cable has stopped.
        static bool closed_at_exit = false;
        if (!closed_at_exit)
            std::atexit([] {
                if (open_jack_port) open_jack_port->close();
            });
        closed_at_exit = true;
        open_jack_port = port.get();
        return port;
    }
    error = setting + ": no such sequencer system in " + sequencer_module_file;
    return nullptr;
}

}  // namespace

}  // namespace platform

// The module's one exported name.
extern "C" __attribute__((visibility("default"))) const platform::SequencerModule qdl55_sequencer_module{
    {platform::sequencer_module_version},
    platform::open_port,
};
