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
std::atomic<bool> interrupt_flag{true};
thread_local bool handler_running = false;
std::atomic<bool> interrupts_ended{false};

// Kept for the whole run: the interrupt thread waits on them until the end,
// and a condition variable must not be destroyed under a waiter.
struct Requests {
    std::mutex mutex;
    std::condition_variable signal;
    bool pending = false;
    bool end = false;  // the interrupt thread is to end
};
Requests& requests() {
    static Requests* r = new Requests;
    return *r;
}

// What an IRQ vector does when no program took it over: acknowledge, return.
void default_irq_handler() { outb(pic::command_port, pic::ocw2_nonspecific_eoi); }

struct VectorTable {
    std::array<std::atomic<InterruptHandler>, 256> entries;
    VectorTable() {
        for (auto& h : entries) h.store(nullptr);
        for (int i = 0; i < 8; ++i) entries[static_cast<std::size_t>(pic::vector_base + i)].store(default_irq_handler);
    }
    std::atomic<InterruptHandler>& operator[](std::size_t n) { return entries[n]; }
};
VectorTable vectors;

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
    }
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
        std::lock_guard<std::mutex> gate(interrupt_gate);
        deliver_all();
    }
}

}  // namespace

void disable_interrupts() {
    if (handler_running) return;
    if (interrupt_flag.load()) {
        interrupt_gate.lock();
        interrupt_flag.store(false);
    }
}

void enable_interrupts() {
    if (handler_running) return;
    if (!interrupt_flag.load()) {
        interrupt_flag.store(true);
        interrupt_gate.unlock();
    }
    take_pending_interrupts();
}

bool interrupts_enabled() { return interrupt_flag.load(); }
bool save_interrupt_state() { return interrupts_enabled(); }

void restore_interrupt_state(bool enabled) {
    if (enabled) enable_interrupts();
    else disable_interrupts();
}

InterruptHandler get_vector(uint8_t number) { return vectors[number].load(); }
void set_vector(uint8_t number, InterruptHandler handler) { vectors[number].store(handler); }

void take_pending_interrupts() {
    if (handler_running || !interrupt_flag.load()) return;
    if (!master_pic().has_deliverable()) return;
    std::lock_guard<std::mutex> gate(interrupt_gate);
    deliver_all();
}

void request_interrupt() {
    Requests& r = requests();
    {
        std::lock_guard<std::mutex> guard(r.mutex);
        r.pending = true;
    }
    r.signal.notify_one();
}

void start_interrupt_thread() {
    static std::once_flag started;
    std::call_once(started, [] {
        // The exit calls end_interrupts before it destroys any static made
        // before the call to atexit: the controller and the bus that handlers
        // use are made first, so they outlive the thread.
        master_pic();
        io_bus();
        interrupt_thread.store(new std::thread(run_interrupt_thread));
        std::atexit(end_interrupts);
    });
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
    // With interrupts disabled the program's thread holds the gate, and the
    // interrupt thread may be waiting for it: let it through to its end.
    const bool gate_held = !interrupt_flag.load();
    if (gate_held) interrupt_gate.unlock();
    thread->join();
    delete thread;
    if (gate_held) interrupt_gate.lock();
}

}  // namespace platform::cpu
