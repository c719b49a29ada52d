// The MIDI cable between the emulated interface and whatever is at its other
// end: bytes cross it at 31 250 baud, one every 320 microseconds, both ways.
#pragma once

#include <atomic>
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
    // Bytes that have crossed are handed on (to the far end, or to the
    // interface) in runs of up to this many: each no earlier than its time
    // on the cable, the others of its run up to three byte times late. The
    // newest byte given to the transmitter, and the last run's worth of
    // those held towards the interface, are handed on at their own time. The
    // cable's thread, and the host thread it wakes, wake up to a quarter as
    // often, and nothing that reads a whole message sees it.
    static constexpr std::size_t hand_over_run = 4;

    MidiWire();
    ~MidiWire();
    MidiWire(const MidiWire&) = delete;
    MidiWire& operator=(const MidiWire&) = delete;

    void attach(std::unique_ptr<MidiBackend> backend);
    // Where bytes arriving from the cable go (the interface).
    void set_receiver(std::function<void(uint8_t)> receiver);

    // Interface side: false when the transmitter is full. A byte takes its
    // place from when it is given (or when the one before has crossed) until
    // it has crossed, so room follows from the time alone; an idle cable
    // answers without a look at the clock. Neither takes a lock.
    bool can_send() { return transmit_count_.load() == 0 || room_by_now(); }
    bool send(uint8_t byte);
    // Sleeps until the transmitter has room, and tells whether it has. A
    // moving cable makes room within a byte time. One whose far end takes no
    // bytes (its send blocks) fills up with crossed bytes not handed on; when
    // no room has come for stall_time the cable counts as stalled, and from
    // then on this returns at once until a byte is handed on. So does it on
    // a stopped cable.
    bool wait_for_room();
    // As long as 65 535 status reads of about a microsecond last on the PC:
    // a driver's counted wait gives up on a stalled cable when it would there.
    static constexpr auto stall_time = std::chrono::milliseconds(65);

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
    bool room_by_now();
    void run();
    void from_backend(const uint8_t* bytes, std::size_t count);
    void hold(const uint8_t* bytes, std::size_t count);                // callers lock
    void hold_what_is_due(std::chrono::steady_clock::time_point now);  // callers lock

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable drained_;
    std::condition_variable room_;      // a byte was handed on, or the cable stopped
    std::condition_variable crossing_;  // the cable stopped: a host waits for a byte to cross
    bool sending_ = false;              // a byte is with the backend right now
    struct Out {
        uint8_t byte;
        std::chrono::steady_clock::time_point crossed;  // when it has crossed the cable
    };
    // Taken from the interface, not yet handed to the backend; at most a run
    // and the transmitter's bytes, more only while the backend keeps a byte.
    std::deque<Out> transmit_;
    static constexpr std::size_t transmit_limit = transmit_slots + hand_over_run;
    std::chrono::steady_clock::time_point last_crossed_{};  // of the newest byte taken
    // For can_send: transmit_.size(), and from when the newest but one has
    // crossed (so the transmitter holds at most one).
    std::atomic<std::size_t> transmit_count_{0};
    std::atomic<std::chrono::steady_clock::rep> room_from_{0};
    bool stalled_ = false;  // no room came for stall_time

    std::deque<uint8_t> held_;  // arrived from the backend, not yet on the cable
    std::size_t dropped_ = 0;   // arrived while held_ was full
    struct Later {
        std::chrono::steady_clock::time_point at;
        std::vector<uint8_t> bytes;
    };
    std::deque<Later> later_;   // from the backend, to be held from their time on, earliest first
    std::size_t taken_in_ = 0;  // bytes that left held_ for the receiver
    bool receiving_ = false;    // a byte is with the receiver right now
    std::chrono::steady_clock::time_point next_in_{};
    std::unique_ptr<MidiBackend> backend_;
    std::function<void(uint8_t)> receiver_;
    bool stop_ = false;
    std::thread thread_;
    struct Log;
    std::unique_ptr<Log> log_;
};

}  // namespace platform
