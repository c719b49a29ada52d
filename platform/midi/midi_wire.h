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

// While the cable's thread hands a byte to its far end: when that byte
// finished crossing, however late the thread got to it; otherwise empty.
inline thread_local std::chrono::steady_clock::time_point midi_crossed_at{};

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
    // The bytes deliver can give now without a loss, for a backend that
    // reads its input at the cable's pace.
    std::function<std::size_t()> room;

    // Sends bytes back after delay, counted from when the byte being sent
    // finished crossing (a late thread does not make the answer late); a
    // backend without a cable (tested on its own) has no time to keep and
    // delivers them at once.
    void deliver_after(std::chrono::microseconds delay, const uint8_t* bytes, std::size_t count) {
        const auto from = midi_crossed_at == std::chrono::steady_clock::time_point{} ? std::chrono::steady_clock::now()
                                                                                     : midi_crossed_at;
        if (deliver_at) deliver_at(bytes, count, from + delay);
        else if (deliver) deliver(bytes, count);
    }
};

class MidiWire {
public:
    // The interface takes up to this many bytes ahead of the cable, a whole
    // message of the program's (the longest is 60 bytes) at once: the host
    // need not wait for each byte to cross, the cable's clock still gives
    // each its time, and the host waits once at the message's end
    // (wait_after_message).
    static constexpr std::size_t transmit_slots = 64;
    // What may wait to cross towards the interface, as in a real interface's
    // input buffer; a backend that delivers faster than the cable carries
    // loses what does not fit.
    static constexpr std::size_t receive_backlog = 4096;
    // Bytes that have crossed are handed on to the far end a message at a
    // time, a long one in runs of hand_over_run, and to the interface, where
    // the program sees each byte as it comes, in runs of receive_run: each
    // no earlier than its time on the cable, the others of its run up to a
    // run's length less one byte times late, the last byte of a message (and
    // the newest byte the cable has) at its own time; so are the last
    // receive_run of the bytes held towards the interface, for a reader that
    // is done before the end of a message. The times are an absolute
    // schedule, each byte's from the one before it: a thread that wakes late
    // hands on at once all that is due, and nothing after it is later for it.
    // So the cable's thread, and the threads it wakes, wake a few times a
    // message instead of once a byte, and nothing that reads whole messages
    // sees it.
    static constexpr std::size_t hand_over_run = 16;
    static constexpr std::size_t receive_run = 4;

    MidiWire();
    ~MidiWire();
    MidiWire(const MidiWire&) = delete;
    MidiWire& operator=(const MidiWire&) = delete;

    void attach(std::unique_ptr<MidiBackend> backend);
    // Where bytes arriving from the cable go (the interface).
    void set_receiver(std::function<void(uint8_t)> receiver);

    // Interface side: false when the transmitter is full. A byte takes its
    // place from when it is given until it has crossed, so room follows from
    // the time alone; an idle cable answers without a look at the clock.
    // Neither takes a lock, but when it tells the cable's thread of a
    // message the program left unfinished past its first byte's time.
    bool can_send() {
        if (unannounced_.load() != 0) announce_if_due();
        return transmit_count_.load() == 0 || room_by_now();
    }
    bool send(uint8_t byte);
    // After a byte that ended a message: sleeps until the interface would
    // have taken that byte with a transmitter of two bytes (one shifting, one
    // waiting), as the real one has. So the program goes on past a message
    // when it would on the PC, having waited once for it instead of once for
    // each byte. A host thread that wakes late finds no more of an answer
    // handed to the interface than one that woke on time: input waits for
    // it. At once on a stopped cable, and after any other byte.
    void wait_after_message();
    // Sleeps until the transmitter has room, and tells whether it has: a
    // full one sleeps until half of it has crossed, so that a long message
    // wakes the host once in transmit_slots / 2 bytes. One whose far end takes
    // no bytes (its send blocks) fills up with crossed bytes not handed on;
    // when no room has come for stall_time the cable counts as stalled, and
    // from then on this returns at once until a byte is handed on. So does it
    // on a stopped cable.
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

    // Where MIDI messages end in a byte stream: after each status byte's
    // data bytes (running status too), at F7, and at each real-time byte.
    // Data bytes with no status before them each end one when stray_ends
    // (what the program sends is handed on as it comes), else none (a
    // stream of no known shape, a flood, is handed on in runs).
    class MessageEnds {
    public:
        explicit MessageEnds(bool stray_ends) : stray_ends_(stray_ends) {}
        bool ends(uint8_t byte);

    private:
        bool stray_ends_;
        uint8_t status_ = 0;    // for running status; 0 for none
        std::size_t left_ = 0;  // data bytes the message still needs
        bool exclusive_ = false;
    };

private:
    using Time = std::chrono::steady_clock::time_point;
    bool room_by_now();
    void announce_if_due();
    void announce();  // callers lock
    void run();
    void from_backend(const uint8_t* bytes, std::size_t count);
    void hold(const uint8_t* bytes, std::size_t count, Time there);  // callers lock
    void hold_what_is_due(Time now);                                 // callers lock
    bool hand_out(Time now, std::unique_lock<std::mutex>& lock);     // a due run to the backend
    bool hand_in(Time now, std::unique_lock<std::mutex>& lock);      // a due run to the receiver
    Time out_run_end() const;                                        // callers lock, transmit_ not empty
    Time in_run_end() const;                                         // callers lock, held_ not empty
    Time in_start() const;  // callers lock, held_ not empty: in_run_end, or later after a late host

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable drained_;
    std::condition_variable room_;      // a byte was handed on, or the cable stopped
    std::condition_variable crossing_;  // the cable stopped: a host waits for a byte to cross
    bool sending_ = false;              // bytes are with the backend right now
    struct Out {
        uint8_t byte;
        bool ends;     // the last byte of a message
        Time crossed;  // when it has crossed the cable
    };
    // Taken from the interface, not yet handed to the backend; at most the
    // transmitter's bytes and a run, more only while the backend keeps a byte.
    std::deque<Out> transmit_;
    static constexpr std::size_t transmit_limit = transmit_slots + hand_over_run;
    Time last_crossed_{};  // of the newest byte taken
    // When a transmitter of two bytes would have taken the newest byte, once
    // that ended a message; empty after any other.
    Time message_taken_{};
    // A host asleep in wait_after_message is due back then (empty: none).
    // While it is past that and not back, nothing is handed to the interface,
    // and after it came back late not for a byte time, so that a thread that
    // wakes late never finds the answer to its message already begun: the
    // program listens for one right after sending.
    Time host_due_{};
    Time host_back_{};                   // when a host that held input came back
    bool input_waits_for_host_ = false;  // the cable's thread holds input for it
    MessageEnds out_ends_{true};
    // The cable's thread is woken at the end of a message, not for each byte
    // of one; a message not ended is told of when the interface is next
    // used (a status read, a byte, a wait, a drain) after its first byte's
    // time. This is when the oldest byte it was not told of has crossed (0:
    // it knows of every byte).
    std::atomic<std::chrono::steady_clock::rep> unannounced_{0};
    // For can_send: transmit_.size(), and from when a place is free.
    std::atomic<std::size_t> transmit_count_{0};
    std::atomic<std::chrono::steady_clock::rep> room_from_{0};
    bool stalled_ = false;  // no room came for stall_time

    struct In {
        uint8_t byte;
        bool ends;
    };
    std::deque<In> held_;      // arrived from the backend, not yet on the cable
    std::size_t dropped_ = 0;  // arrived while held_ was full
    MessageEnds in_ends_{false};
    Time in_due_{};   // when held_.front() has crossed
    Time last_in_{};  // when the newest byte given to the receiver had crossed
    struct Later {
        Time at;
        std::vector<uint8_t> bytes;
    };
    std::deque<Later> later_;   // from the backend, to be held from their time on, earliest first
    std::size_t taken_in_ = 0;  // bytes that left held_ for the receiver
    bool receiving_ = false;    // bytes are with the receiver right now
    std::unique_ptr<MidiBackend> backend_;
    std::function<void(uint8_t)> receiver_;
    bool stop_ = false;
    std::thread thread_;
    std::vector<Out> out_run_;  // the run being handed on, the cable's thread's own
    std::vector<uint8_t> in_run_;
    struct Log;
    std::unique_ptr<Log> log_;
};

}  // namespace platform
