// QDL55_MIDI=jack[:NAME]: the cable ends in the ports "MIDI IN" and "MIDI OUT"
// of one JACK client "qdl55". The server's process thread must never wait:
// it only moves messages between the ports and two ring buffers, which the
// cable's side (sending) and a thread of ours (receiving) fill and empty.
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <semaphore.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/midi/jack_ring.h"
#include "platform/machine/shown.h"
#include "platform/midi/sequencer_backend.h"

namespace platform {

namespace {

// Each way, many seconds of MIDI at its 3 125 bytes a second: full only when
// the server has stopped running our cycles.
constexpr std::size_t ring_bytes = 64 * 1024;
using MessageLength = RingMessageLength;

// libjack's own lines (a server it cannot reach, a lost connection) would land
// in the middle of the screen; what matters of them is told by the open's
// error or by the line the watch gives.
void quiet_jack_line(const char*) {}

std::string no_server(const std::string& setting) {
    const char* server = std::getenv("JACK_DEFAULT_SERVER");
    return setting + "no JACK server running (server \"" +
           (server && *server ? shown(server) : std::string("default")) + "\")";
}

// The program never starts a server of its own, and libjack's lines stay off
// the screen. Once, before the first client: a probe opens ports on several
// threads at once.
void quiet_client_side() {
    static std::once_flag once;
    std::call_once(once, [] {
        ::setenv("JACK_NO_START_SERVER", "1", 1);
        jack_set_error_function(quiet_jack_line);
        jack_set_info_function(quiet_jack_line);
    });
}

class JackPort;
std::mutex exit_mutex;               // ports are opened and closed on several threads (a probe)
JackPort* closed_at_exit = nullptr;  // the one the exit closes

class JackPort : public SequencerBackend {
public:
    using SequencerBackend::SequencerBackend;
    ~JackPort() override {
        {
            std::lock_guard<std::mutex> guard(exit_mutex);
            if (closed_at_exit == this) closed_at_exit = nullptr;
        }
        close();
    }

    bool open(const std::string& port_name, std::string& error) {
        jack_status_t status{};
        client_ = jack_client_open(sequencer_client_name, JackNoStartServer, &status);
        if (!client_) {
            error = no_server(setting_ + ": ");
            return false;
        }
        in_port_ = jack_port_register(client_, sequencer_in_port_name, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        out_port_ = jack_port_register(client_, sequencer_out_port_name, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        from_port_ = jack_ringbuffer_create(ring_bytes);
        to_port_ = jack_ringbuffer_create(ring_bytes);
        if (!in_port_ || !out_port_ || !from_port_ || !to_port_) {
            error = setting_ + ": the JACK server refused the client's ports";
            return false;
        }
        ::sem_init(&input_ready_, 0, 0);
        reader_ = std::thread([this] { read_input(); });
        jack_on_shutdown(client_, &JackPort::on_shutdown, this);
        jack_set_process_callback(client_, &JackPort::on_cycle, this);
        jack_set_port_registration_callback(client_, &JackPort::on_port_change, this);
        jack_set_port_connect_callback(client_, &JackPort::on_connection_change, this);
        if (jack_activate(client_) != 0) {
            error = setting_ + ": the JACK server refused a client";
            return false;
        }
        active_ = true;
        if (!opened(error)) return false;
        if (!port_name.empty()) {
            if (!keep_connected(port_name)) {
                error = setting_ + ": no JACK MIDI port matching " + shown(port_name);
                return false;
            }
            // A new connection carries from the server's next graph on: the
            // program's first message must not go out before it.
            flush(std::chrono::milliseconds(500));
        }
        watch_.start([this, port_name] {
            if (server_gone_) {
                tell_once("the JACK server has stopped");
                return false;
            }
            if (input_lost_.exchange(false)) tell_once("MIDI IN lost messages: they came faster than they were taken");
            if (output_lost_.exchange(false)) tell_once("MIDI OUT lost a message the JACK port could not take");
            if (!port_name.empty()) keep_connected(port_name);
            return true;
        });
        return true;
    }

    // The client leaves the server, which otherwise finds out only later
    // that the process is gone and meanwhile holds up the others' cycles.
    void close() {
        watch_.stop();
        if (client_) {
            if (active_) jack_deactivate(client_);
            jack_client_close(client_);
            client_ = nullptr;
        }
        if (reader_.joinable()) {
            closing_ = true;
            ::sem_post(&input_ready_);
            reader_.join();
            ::sem_destroy(&input_ready_);
        }
        std::lock_guard<std::mutex> guard(send_mutex_);
        if (from_port_) jack_ringbuffer_free(from_port_);
        if (to_port_) jack_ringbuffer_free(to_port_);
        from_port_ = to_port_ = nullptr;
    }

    // The process thread hands the ring's messages to the port each cycle:
    // once the ring is empty, the cycle that took the last one ends and the
    // next has begun, the far end has them (and a connection made before is
    // in use).
    void flush(std::chrono::milliseconds limit) override {
        const auto give_up = std::chrono::steady_clock::now() + limit;
        const auto wait_for = [&](auto done) {
            while (!done() && !server_gone_ && std::chrono::steady_clock::now() < give_up)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        {
            std::lock_guard<std::mutex> guard(send_mutex_);
            if (!to_port_) return;
        }
        wait_for([this] { return jack_ringbuffer_read_space(to_port_) == 0; });
        const unsigned long from = cycles_.load();
        wait_for([this, from] { return cycles_.load() >= from + 2; });
    }

private:
    void send_message(const std::vector<uint8_t>& message) override {
        std::lock_guard<std::mutex> guard(send_mutex_);
        if (!to_port_) return;  // closed at the exit
        if (!ring_put_message(to_port_, message.data(), static_cast<MessageLength>(message.size())))
            output_lost_ = true;
    }

    // The process thread: nothing here waits or allocates.
    static int on_cycle(jack_nframes_t frames, void* self) {
        auto& me = *static_cast<JackPort*>(self);
        cycle_begin();
        me.take_from_port(jack_port_get_buffer(me.in_port_, frames));
        me.give_to_port(jack_port_get_buffer(me.out_port_, frames));
        cycle_end();
        me.cycles_.fetch_add(1);
        return 0;
    }

    void take_from_port(void* buffer) {
        const uint32_t count = jack_midi_get_event_count(buffer);
        bool took = false;
        for (uint32_t i = 0; i < count; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, i) != 0) continue;
            if (!ring_put_message(from_port_, event.buffer, static_cast<MessageLength>(event.size))) {
                input_lost_ = true;
                continue;
            }
            took = true;
        }
        if (took) ::sem_post(&input_ready_);
    }

    void give_to_port(void* buffer) {
        jack_midi_clear_buffer(buffer);
        give_messages(buffer);
    }

    // As many whole messages as the port's buffer takes this cycle.
    void give_messages(void* buffer) {
        bool gave = false;
        while (const auto length = ring_front_message(to_port_)) {
            jack_midi_data_t* place = jack_midi_event_reserve(buffer, 0, *length);
            if (!place && gave) return;  // the port is full: the rest next cycle
            // Without a place it is longer than an empty port holds: it can never go.
            ring_take_message(to_port_, place, *length);
            if (!place) output_lost_ = true;
            gave = gave || place != nullptr;
        }
    }

    // Our thread: what the process thread took, on to the cable.
    void read_input() {
        std::vector<uint8_t> message;
        for (;;) {
            while (::sem_wait(&input_ready_) != 0 && errno == EINTR) {
            }
            if (closing_) return;
            while (const auto length = ring_front_message(from_port_)) {
                message.resize(*length);
                ring_take_message(from_port_, message.data(), *length);
                take_input(message.data(), message.size());
            }
        }
    }

    // Connects each of our ports that is connected to no port with NAME to
    // the first such port, not one of our own, that goes the other way.
    // False when NAME matches no port either way.
    bool keep_connected(const std::string& port_name) {
        bool found = false;
        const auto link = [&](jack_port_t* ours, unsigned long flags) {
            std::vector<std::string> candidates;
            if (const char** ports = jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE, flags)) {
                for (const char** p = ports; *p; ++p) {
                    const jack_port_t* port = jack_port_by_name(client_, *p);
                    if (port && !jack_port_is_mine(client_, port) && std::strstr(*p, port_name.c_str()))
                        candidates.emplace_back(*p);
                }
                jack_free(ports);
            }
            if (candidates.empty()) return;
            found = true;
            for (const std::string& name : candidates)
                if (jack_port_connected_to(ours, name.c_str())) return;
            const std::string& first = candidates.front();
            if (flags & JackPortIsOutput) jack_connect(client_, first.c_str(), jack_port_name(ours));
            else jack_connect(client_, jack_port_name(ours), first.c_str());
        };
        link(in_port_, JackPortIsOutput);
        link(out_port_, JackPortIsInput);
        return found;
    }

    // JACK's notifications come on its own thread, which may not call the
    // server: they only wake the watch.
    static void on_port_change(jack_port_id_t, int, void* self) { static_cast<JackPort*>(self)->watch_.wake(); }
    static void on_connection_change(jack_port_id_t, jack_port_id_t, int, void* self) {
        static_cast<JackPort*>(self)->watch_.wake();
    }
    static void on_shutdown(void* self) {
        auto& me = *static_cast<JackPort*>(self);
        me.server_gone_ = true;
        me.watch_.wake();
    }

    jack_client_t* client_ = nullptr;
    bool active_ = false;
    jack_port_t* in_port_ = nullptr;
    jack_port_t* out_port_ = nullptr;
    jack_ringbuffer_t* from_port_ = nullptr;  // written by the process thread
    jack_ringbuffer_t* to_port_ = nullptr;    // read by the process thread
    std::mutex send_mutex_;                   // one writer for to_port_, and its end
    sem_t input_ready_{};
    std::atomic<bool> closing_{false};
    std::thread reader_;
    std::atomic<unsigned long> cycles_{0};  // the server's cycles so far
    std::atomic<bool> server_gone_{false};
    std::atomic<bool> input_lost_{false}, output_lost_{false};
    PortWatch watch_;
};

}  // namespace

std::unique_ptr<MidiBackend> open_jack_port(const std::string& setting, const std::string& port_name,
                                            std::string& error) {
    quiet_client_side();
    auto port = std::make_unique<JackPort>(setting);
    if (!port->open(port_name, error)) return nullptr;
    // The backend lives until the process ends; its client is closed then,
    // after the cable has stopped.
    static std::once_flag registered;
    std::call_once(registered, [] {
        std::atexit([] {
            std::lock_guard<std::mutex> guard(exit_mutex);
            if (closed_at_exit) closed_at_exit->close();
        });
    });
    std::lock_guard<std::mutex> guard(exit_mutex);
    closed_at_exit = port.get();
    return port;
}

// A client with exactly one MIDI port each way is one place both ways:
// "CLIENT:" is in the names of those two and of no other client's ports.
bool list_jack_ports(std::vector<SequencerPort>& ports, std::string& why) {
    quiet_client_side();
    jack_status_t status{};
    jack_client_t* client = jack_client_open("qdl55-ports", JackNoStartServer, &status);
    if (!client) {
        why = no_server("");
        return false;
    }
    std::vector<SequencerPort> found;
    if (const char** names = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, 0)) {
        for (const char** p = names; *p; ++p) {
            const jack_port_t* port = jack_port_by_name(client, *p);
            const int flags = port ? jack_port_flags(port) : 0;
            found.push_back({*p, (flags & JackPortIsInput) != 0, (flags & JackPortIsOutput) != 0});
        }
        jack_free(names);
    }
    jack_client_close(client);
    const auto client_of = [](const std::string& port) { return port.substr(0, port.find(':') + 1); };
    std::vector<std::string> clients;
    for (const SequencerPort& p : found)
        if (std::find(clients.begin(), clients.end(), client_of(p.name)) == clients.end())
            clients.push_back(client_of(p.name));
    for (const std::string& c : clients) {
        int takes = 0, gives = 0;
        for (const SequencerPort& p : found)
            if (client_of(p.name) == c) {
                takes += p.takes;
                gives += p.gives;
            }
        if (takes == 1 && gives == 1) ports.push_back({c, true, true});
        for (const SequencerPort& p : found)
            if (client_of(p.name) == c) ports.push_back(p);
    }
    return true;
}

}  // namespace platform
