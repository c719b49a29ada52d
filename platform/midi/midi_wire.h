// The MIDI cable between the emulated interface and whatever is at its other
// end: bytes cross it at 31 250 baud, one every 320 microseconds, both ways.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

class AppendLog;

constexpr auto midi_byte_time = std::chrono::microseconds(320);

// The far end of the cable: a module, a device, a sequencer port.
class MidiBackend {
public:
    virtual ~MidiBackend() = default;
    // A byte that has just crossed the cable from the interface.
    virtual void send(uint8_t byte) = 0;
    // Called once deliver is set; a backend that receives on a thread of its
    // own starts taking input here, not before.
    virtual void start() {}
    // Waits (at most limit) until what send took has left the host too: a
    // backend that hands messages to a server's own clock holds them a while.
    virtual void flush(std::chrono::milliseconds) {}
    // Where the backend puts what it sends back (any thread, any amount: the
    // wire paces it, and holds up to MidiWire::receive_backlog of it).
    std::function<void(const uint8_t* bytes, std::size_t count)> deliver;
    // The same for bytes that set off no earlier than at (an answer after the
    // far end's thinking time): they wait on the cable's incoming queue, so
    // that nothing of them outlives the cable.
    std::function<void(const uint8_t* bytes, std::size_t count, std::chrono::steady_clock::time_point at)> deliver_at;

    // Sends bytes back after delay; a backend without a cable (tested on its
    // own) has no time to keep and delivers them at once.
    void deliver_after(std::chrono::microseconds delay, const uint8_t* bytes, std::size_t count) {
        if (deliver_at) deliver_at(bytes, count, std::chrono::steady_clock::now() + delay);
        else if (deliver) deliver(bytes, count);
    }
};

class MidiWire {
public:
    // The interface's transmitter holds a byte in shifting and one waiting.
    static constexpr std::size_t transmit_slots = 2;
    // What may wait to cross towards the interface, as in a real interface's
    // input buffer; a backend that delivers faster than the cable carries
    // loses what does not fit.
    static constexpr std::size_t receive_backlog = 4096;

    MidiWire();
    ~MidiWire();
    MidiWire(const MidiWire&) = delete;
    MidiWire& operator=(const MidiWire&) = delete;

    void attach(std::unique_ptr<MidiBackend> backend);
    // Where bytes arriving from the cable go (the interface).
    void set_receiver(std::function<void(uint8_t)> receiver);

    // Interface side: false when the transmitter is full.
    bool can_send();
    bool send(uint8_t byte);

    // Log of whole messages, "<ms since start> out|in <hex bytes>", into an
    // open log that outlives the wire.
    void set_log(AppendLog& log);

    // Waits (at most limit) until every byte the interface took has crossed
    // the cable, as a real interface goes on sending when the PC stops, and
    // the bytes that were held towards the interface have crossed too (so the
    // log has them); what arrives meanwhile is not waited for.
    void drain(std::chrono::milliseconds limit);

    // Ends the cable's thread: from here no byte crosses either way, and what
    // a backend still delivers stays on the wire. The destructor stops too.
    void stop();

    // Received bytes waiting to cross, and those lost for want of room.
    std::size_t held_bytes();
    std::size_t dropped_bytes();

private:
    void run();
    void from_backend(const uint8_t* bytes, std::size_t count);
    void hold(const uint8_t* bytes, std::size_t count);                // callers lock
    void hold_what_is_due(std::chrono::steady_clock::time_point now);  // callers lock

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable drained_;
    bool sending_ = false;  // a byte is with the backend right now
    std::deque<uint8_t> transmit_;
    std::deque<uint8_t> held_;  // arrived from the backend, not yet on the cable
    std::size_t dropped_ = 0;   // arrived while held_ was full
    struct Later {
        std::chrono::steady_clock::time_point at;
        std::vector<uint8_t> bytes;
    };
    std::deque<Later> later_;   // from the backend, to be held from their time on, earliest first
    std::size_t taken_in_ = 0;  // bytes that left held_ for the receiver
    bool receiving_ = false;    // a byte is with the receiver right now
    std::chrono::steady_clock::time_point next_out_{};
    std::chrono::steady_clock::time_point next_in_{};
    std::unique_ptr<MidiBackend> backend_;
    std::function<void(uint8_t)> receiver_;
    bool stop_ = false;
    std::thread thread_;
    struct Log;
    std::unique_ptr<Log> log_;
};

}  // namespace platform
