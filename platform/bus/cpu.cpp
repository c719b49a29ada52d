#include "platform/bus/cpu.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/bus/io_bus.h"
#include "platform/bus/pic8259.h"

namespace platform::cpu {

namespace {

// Held by the program while its interrupt flag is clear, and by whoever runs a
// handler: so a handler never runs while interrupts are disabled, and
// disabling them waits for a running handler to end.
std::mutex interrupt_gate;
// Set while the gate's holder is one that takes every pending request when it
// lets go: the program with interrupts disabled (STI takes them), or whoever
// runs handlers (it looks again after letting go). A request meanwhile wakes
// no thread: the holder takes it, and the interrupt thread never waits at the
// gate, so the program's STI never has a thread to wake that would take its
// core from it.
std::atomic<bool> gate_taken{false};
std::atomic<bool> interrupt_flag{true};
thread_local bool handler_running = false;
std::atomic<bool> interrupts_ended{false};
std::atomic<uint64_t> handlers_run{0};

// Kept for the whole run: the interrupt thread waits on them until the end,
// and a condition variable must not be destroyed under a waiter.
struct Requests {
    std::mutex mutex;
    std::condition_variable signal;
    bool pending = false;
    bool end = false;  // the interrupt thread is to end
    // For a halted program: bumped by every request and after every handler.
    std::condition_variable halted;
    uint64_t events = 0;
    // Halted with interrupts enabled: such a program takes the requests on
    // its own thread, and the interrupt thread is not woken for them.
    int halted_takers = 0;
};
Requests& requests() {
    static Requests* r = new Requests;
    return *r;
}

// What an IRQ vector does when no program took it over: acknowledge, return.
void default_irq_handler() { outb(pic::command_port, pic::ocw2_nonspecific_eoi); }

struct VectorTable {
    std::array<std::atomic<InterruptHandler>, 256> entries;
    VectorTable() { reset(); }
    void reset() {
        for (auto& h : entries) h.store(nullptr);
        for (int i = 0; i < 8; ++i) entries[static_cast<std::size_t>(pic::vector_base + i)].store(default_irq_handler);
    }
    std::atomic<InterruptHandler>& operator[](std::size_t n) { return entries[n]; }
};
VectorTable vectors;

// Wakes a program halted in wait_for_interrupt.
void wake_halted() {
    Requests& r = requests();
    {
        std::lock_guard<std::mutex> guard(r.mutex);
        ++r.events;
    }
    r.halted.notify_all();
}

// With the gate held: runs every request the controller delivers, until
// interrupts have ended.
void deliver_all() {
    while (!interrupts_ended.load()) {
        const auto line = master_pic().acknowledge();
        if (!line) return;
        const InterruptHandler handler = vectors[static_cast<std::size_t>(master_pic().vector_base() + *line)].load();
        handler_running = true;
        if (handler) handler();
        handler_running = false;
        handlers_run.fetch_add(1);
        wake_halted();
    }
}

// Runs every request delivered until none is left, as long as the gate is
// free (wait: or waits for it); false when it was held, by a holder that
// takes them when it lets go.
bool deliver_at_gate(bool wait) {
    while (!interrupts_ended.load()) {
        if (wait) interrupt_gate.lock();
        else if (!interrupt_gate.try_lock()) return false;
        gate_taken.store(true);
        deliver_all();
        gate_taken.store(false);
        interrupt_gate.unlock();
        // A request that came after the last look and before the gate was
        // free woke no one.
        if (!master_pic().has_deliverable()) break;
    }
    return true;
}

// On the heap, so that no static's destructor meets it while it runs; joined
// by end_interrupts.
std::atomic<std::thread*> interrupt_thread{nullptr};

void run_interrupt_thread() {
    Requests& r = requests();
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(r.mutex);
            r.signal.wait(lock, [&r] { return r.pending || r.end; });
            if (r.end) return;
            r.pending = false;
        }
        deliver_at_gate(false);
    }
}

}  // namespace

void disable_interrupts() {
    if (handler_running) return;
    if (interrupt_flag.load()) {
        interrupt_gate.lock();
        gate_taken.store(true);
        interrupt_flag.store(false);
    }
}

void enable_interrupts() {
    if (handler_running) return;
    if (!interrupt_flag.load()) {
        interrupt_flag.store(true);
        gate_taken.store(false);
        interrupt_gate.unlock();
    }
    take_pending_interrupts();
}

bool interrupts_enabled() { return interrupt_flag.load(); }
bool in_interrupt_handler() { return handler_running; }
bool save_interrupt_state() { return interrupts_enabled(); }

void restore_interrupt_state(bool enabled) {
    if (enabled) enable_interrupts();
    else disable_interrupts();
}

InterruptHandler get_vector(uint8_t number) { return vectors[number].load(); }
void reset_vectors() { vectors.reset(); }
void set_vector(uint8_t number, InterruptHandler handler) { vectors[number].store(handler); }

void take_pending_interrupts() {
    if (handler_running || !interrupt_flag.load()) return;
    if (!master_pic().has_deliverable()) return;
    deliver_at_gate(true);
}

void request_interrupt() {
    Requests& r = requests();
    bool to_thread = false;
    {
        std::lock_guard<std::mutex> guard(r.mutex);
        ++r.events;
        to_thread = r.halted_takers == 0 && !gate_taken.load();
        if (to_thread) r.pending = true;
    }
    if (to_thread) r.signal.notify_one();
    r.halted.notify_all();
}

uint64_t interrupts_taken() { return handlers_run.load(); }

bool wait_for_interrupt(uint64_t taken, std::chrono::steady_clock::time_point until) {
    Requests& r = requests();
    for (;;) {
        take_pending_interrupts();
        std::unique_lock<std::mutex> lock(r.mutex);
        const uint64_t events = r.events;
        if (handlers_run.load() != taken) return true;
        // Came in after the look above: taken here rather than slept past.
        const bool takes = interrupt_flag.load() && !interrupts_ended.load() && !handler_running;
        if (takes && master_pic().has_deliverable()) continue;
        // Every request from here until the wait ends wakes this thread, which
        // takes it at the top of the loop.
        if (takes) ++r.halted_takers;
        const bool woken = r.halted.wait_until(lock, until, [&r, events] { return r.events != events; });
        if (takes) --r.halted_takers;
        if (!woken) return false;
    }
}

void start_interrupt_thread() {
    static std::once_flag at_exit;
    std::call_once(at_exit, [] {
        // The exit calls end_interrupts before it destroys any static made
        // before the call to atexit: the controller and the bus that handlers
        // use are made first, so they outlive the thread.
        master_pic();
        io_bus();
        requests();
        std::atexit(end_interrupts);
    });
    if (interrupt_thread.load()) return;
    {
        // A PC started again after an end: its requests are taken again.
        Requests& r = requests();
        std::lock_guard<std::mutex> guard(r.mutex);
        r.end = false;
    }
    interrupts_ended.store(false);
    interrupt_thread.store(new std::thread(run_interrupt_thread));
}

void end_interrupts() {
    interrupts_ended.store(true);
    // In a handler, which may be on the interrupt thread itself, only the
    // delivery stops; the program's next call, at the latest at exit, joins.
    if (handler_running) return;
    std::thread* thread = interrupt_thread.exchange(nullptr);
    if (!thread) return;
    Requests& r = requests();
    {
        std::lock_guard<std::mutex> guard(r.mutex);
        r.end = true;
    }
    r.signal.notify_one();
    // It never waits at the gate, so this holds even with interrupts disabled.
    thread->join();
    delete thread;
}

}  // namespace platform::cpu
