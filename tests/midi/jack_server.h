// A JACK server of the test's own, on the dummy driver under a name no other
// test uses, and a sound module of the test's on it: a JACK MIDI client whose
// answers come from the built-in module's rules, and a watcher of the clients.
#pragma once

#include <fcntl.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/midi/jack_ring.h"
#include "platform/midi/sound_module.h"
#include "tests/support/pty_module.h"

extern char** environ;

namespace jack_test {

using e2e::Bytes;

inline void quiet(const char*) {}

class JackServer {
public:
    // Started and answering clients, or a thrown error with the server's log.
    explicit JackServer(const std::filesystem::path& log) {
        static std::atomic<int> count{0};
        name_ = "qdl55-test-" + std::to_string(::getpid()) + "-" + std::to_string(count++);
        // libjack's lines about a server not there yet.
        jack_set_error_function(quiet);
        jack_set_info_function(quiet);

        std::vector<std::string> env_strings = {"JACK_NO_AUDIO_RESERVATION=1"};
        for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
        std::vector<char*> env;
        for (std::string& s : env_strings) env.push_back(s.data());
        env.push_back(nullptr);
        std::vector<std::string> args = {"jackd", "-n", name_, "-d", "dummy", "-r", "48000", "-p", "256"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            // A test that is killed takes its server with it: a server left
            // behind keeps one of the few names JACK allows a user.
            ::prctl(PR_SET_PDEATHSIG, SIGINT);
            if (::getppid() != parent) ::_exit(127);
            // A test's child may start with SIGINT ignored, and SIGINT is how it ends.
            for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(s, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out >= 0) {
                ::dup2(out, 1);
                ::dup2(out, 2);
            }
            ::execvpe("jackd", argv.data(), env.data());
            ::_exit(127);
        }
        const bool failed = pid_ < 0;
        if (failed) pid_ = -1;
        if (failed) throw std::runtime_error("cannot start jackd (Debian package jackd2)");

        // The server is up once a client gets in; a server that ended is not waited for.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            jack_status_t status{};
            if (jack_client_t* c = jack_client_open("qdl55-test-probe",
                                                    static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                                    &status, name_.c_str())) {
                jack_client_close(c);
                break;
            }
            int wstatus = 0;
            if (::waitpid(pid_, &wstatus, WNOHANG) == pid_) {
                pid_ = -1;
                throw std::runtime_error("jackd ended at once: " + test::file_bytes(log));
            }
            if (std::chrono::steady_clock::now() > give_up) {
                stop();
                throw std::runtime_error("jackd took no client within 20 s: " + test::file_bytes(log));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The test's own clients find it by this.
        ::setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
    }
    ~JackServer() { stop(); }
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    const std::string& name() const { return name_; }

private:
    // SIGINT by process id, and the end waited for; SIGKILL only if it hangs.
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGINT);
        int wstatus = 0;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (::waitpid(pid_, &wstatus, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > give_up) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &wstatus, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
    }

    std::string name_;
    pid_t pid_ = -1;
};

// A client of the test's that sees, from the moment it is made, every client
// that joins the server (ports or not), the ports they register and the
// connections made.
class JackWatcher {
public:
    explicit JackWatcher(const JackServer& server) {
        jack_status_t status{};
        client_ =
            jack_client_open("qdl55-test-watcher", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                             &status, server.name().c_str());
        if (!client_) throw std::runtime_error("the watcher cannot join " + server.name());
        jack_set_client_registration_callback(client_, &JackWatcher::on_client, this);
        jack_set_port_registration_callback(client_, &JackWatcher::on_port, this);
        jack_set_port_connect_callback(client_, &JackWatcher::on_connection, this);
        if (jack_activate(client_) != 0) throw std::runtime_error("the watcher is refused by " + server.name());
    }
    ~JackWatcher() { jack_client_close(client_); }
    JackWatcher(const JackWatcher&) = delete;
    JackWatcher& operator=(const JackWatcher&) = delete;

    // Waits (at most 10 s) until the named client has left.
    bool wait_until_gone(const std::string& client) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return left_.count(client) > 0; });
    }
    std::set<std::string> clients() {
        std::lock_guard<std::mutex> guard(mutex_);
        return joined_;
    }
    std::set<std::string> ports() {
        std::lock_guard<std::mutex> guard(mutex_);
        return ports_;
    }
    // "from>to" for each connection made.
    std::set<std::string> connections() {
        std::lock_guard<std::mutex> guard(mutex_);
        return connections_;
    }
    // The MIDI ports the server lists now.
    std::set<std::string> listed_ports() {
        std::set<std::string> names;
        if (const char** ports = jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE, 0)) {
            for (const char** p = ports; *p; ++p) names.insert(*p);
            jack_free(ports);
        }
        return names;
    }

private:
    static void on_client(const char* name, int joined, void* self) {
        auto& me = *static_cast<JackWatcher*>(self);
        {
            std::lock_guard<std::mutex> guard(me.mutex_);
            (joined ? me.joined_ : me.left_).insert(name);
        }
        me.changed_.notify_all();
    }
    static void on_port(jack_port_id_t id, int registered, void* self) {
        auto& me = *static_cast<JackWatcher*>(self);
        const jack_port_t* port = jack_port_by_id(me.client_, id);
        if (!registered || !port) return;
        std::lock_guard<std::mutex> guard(me.mutex_);
        me.ports_.insert(jack_port_name(port));
    }
    static void on_connection(jack_port_id_t a, jack_port_id_t b, int connected, void* self) {
        auto& me = *static_cast<JackWatcher*>(self);
        const jack_port_t* from = jack_port_by_id(me.client_, a);
        const jack_port_t* to = jack_port_by_id(me.client_, b);
        if (!connected || !from || !to) return;
        std::lock_guard<std::mutex> guard(me.mutex_);
        me.connections_.insert(std::string(jack_port_name(from)) + ">" + jack_port_name(to));
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> joined_, left_, ports_, connections_;
    jack_client_t* client_ = nullptr;
};

constexpr const char* module_name = "qdl55-test-module";

// libjack is built without ThreadSanitizer: a ring buffer's writer and
// reader tell it the order the ring keeps (see the sequencer module).
using platform::ring_front_message;
using platform::ring_put_message;
using platform::ring_take_message;

// The test's module: a JACK client with a MIDI port each way ("in", "out"),
// answering requests and taking data sets as the built-in module does, and
// recording every message. Its process thread only moves messages between
// the ports and two rings; a thread of its own answers.
class JackModule {
public:
    enum class Mode {
        answers,        // as the built-in module
        silent,         // takes everything, answers nothing
        keeps_nothing,  // answers requests but drops data sets
        with_timing     // answers, each answer after a clock, active sensing and time code
    };

    explicit JackModule(Mode mode = Mode::answers, std::string name = module_name)
        : mode_(mode),
          name_(std::move(name)),
          from_port_(jack_ringbuffer_create(ring_bytes)),
          to_port_(jack_ringbuffer_create(ring_bytes)) {
        ::sem_init(&input_ready_, 0, 0);
        open_client();
        worker_ = std::thread([this] { answer(); });
    }
    ~JackModule() {
        stopping_ = true;
        ::sem_post(&input_ready_);
        worker_.join();
        close_client();
        ::sem_destroy(&input_ready_);
        jack_ringbuffer_free(from_port_);
        jack_ringbuffer_free(to_port_);
    }
    JackModule(const JackModule&) = delete;
    JackModule& operator=(const JackModule&) = delete;

    // When part is asked for, the module's client closes instead of answering
    // and opens again at once, as a restarted client would.
    void leave_when_asked_for(int part) {
        std::lock_guard<std::mutex> guard(mutex_);
        leave_part_ = part;
    }
    // Whether the module has been away and is back.
    bool came_back() {
        std::lock_guard<std::mutex> guard(mutex_);
        return came_back_;
    }

    std::vector<Bytes> messages() {
        std::lock_guard<std::mutex> guard(mutex_);
        return messages_;
    }
    platform::ModuleMemory memory() {
        std::lock_guard<std::mutex> guard(mutex_);
        return sound_.memory();
    }

private:
    static constexpr std::size_t ring_bytes = 64 * 1024;
    using Length = platform::RingMessageLength;

    void open_client() {
        jack_status_t status{};
        client_ = jack_client_open(name_.c_str(), JackNoStartServer, &status);
        if (!client_) throw std::runtime_error("the test's module cannot join the server");
        in_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(client_, &JackModule::on_cycle, this);
        if (!in_ || !out_ || jack_activate(client_) != 0) throw std::runtime_error("the test's module is refused");
    }
    void close_client() {
        jack_deactivate(client_);
        jack_client_close(client_);
        client_ = nullptr;
    }

    static int on_cycle(jack_nframes_t frames, void* self) {
        auto& me = *static_cast<JackModule*>(self);
        platform::cycle_begin();
        void* in = jack_port_get_buffer(me.in_, frames);
        const uint32_t count = jack_midi_get_event_count(in);
        for (uint32_t i = 0; i < count; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, in, i) != 0) continue;
            ring_put_message(me.from_port_, event.buffer, static_cast<Length>(event.size));
        }
        if (count > 0) ::sem_post(&me.input_ready_);

        void* out = jack_port_get_buffer(me.out_, frames);
        jack_midi_clear_buffer(out);
        while (const auto length = ring_front_message(me.to_port_)) {
            jack_midi_data_t* place = jack_midi_event_reserve(out, 0, *length);
            if (!place) break;
            ring_take_message(me.to_port_, place, *length);
        }
        platform::cycle_end();
        return 0;
    }

    void send(const Bytes& message) { ring_put_message(to_port_, message.data(), static_cast<Length>(message.size())); }

    void answer() {
        Bytes m;
        for (;;) {
            while (::sem_wait(&input_ready_) != 0 && errno == EINTR) {
            }
            if (stopping_) return;
            while (const auto length = ring_front_message(from_port_)) {
                m.resize(*length);
                ring_take_message(from_port_, m.data(), *length);
                handle(m);
            }
        }
    }

    void handle(const Bytes& m) {
        std::lock_guard<std::mutex> guard(mutex_);
        messages_.push_back(m);
        if (leave_part_ != 0 && m == e2e::request(leave_part_)) {
            leave_part_ = 0;
            close_client();
            open_client();
            came_back_ = true;
            return;
        }
        if (mode_ == Mode::silent) return;
        if (mode_ == Mode::keeps_nothing && m.size() > 4 && m[4] == platform::module_sysex::data_set) return;
        const std::vector<uint8_t> reply = sound_.handle(m);
        if (reply.empty()) return;
        if (mode_ == Mode::with_timing)
            for (const Bytes& timing : {Bytes{0xF8}, Bytes{0xFE}, Bytes{0xF1, 0x35}}) send(timing);
        send(reply);
    }

    Mode mode_;
    std::string name_;
    platform::SoundModule sound_;
    std::mutex mutex_;
    std::vector<Bytes> messages_;
    int leave_part_ = 0;
    bool came_back_ = false;
    jack_ringbuffer_t* from_port_;  // written by the process thread
    jack_ringbuffer_t* to_port_;    // read by the process thread
    sem_t input_ready_{};
    std::atomic<bool> stopping_{false};
    jack_client_t* client_ = nullptr;
    jack_port_t* in_ = nullptr;
    jack_port_t* out_ = nullptr;
    std::thread worker_;
};

}  // namespace jack_test
