// The CPU's side of interrupts: the interrupt flag, the vector table, and
// delivery of the interrupt controller's requests.
//
// Where a handler runs: while interrupts are enabled, a request is taken
// either on the machine's interrupt thread, at once and alongside the program
// (start_interrupt_thread), or on the program's own thread right after a port
// access (inb, outb), at STI, wherever the program calls
// take_pending_interrupts, and while it is halted in wait_for_interrupt. One
// handler runs at a time, and none while interrupts are disabled:
// disable_interrupts waits for a running handler to end and keeps the next
// one out until interrupts are enabled again. A handler runs with interrupts
// disabled. A request that comes while the gate is held (interrupts disabled,
// a handler running) is taken by the holder as it lets go, not by another
// thread woken for it.
//
// What that asks of the program: a handler may run on the other thread
// between any two of its statements, so every variable the program shares
// with a handler is either atomic, or read and changed by the program only
// with interrupts disabled (the gate behind the interrupt flag then orders the
// two threads' accesses as a lock does). A handler needs neither.
//
// A program that waits for what a handler brings (a received byte) looks, and
// when it finds nothing halts (wait_for_interrupt) instead of looking again at
// once: its loop and its count of looks stay as they are, only the host
// thread sleeps between them.
//
// At the end: end_interrupts, on the way out, stops the interrupt thread and
// every later delivery, so that no handler meets what the exit takes down.
#pragma once

#include <chrono>
#include <cstdint>

namespace platform::cpu {

using InterruptHandler = void (*)();

void disable_interrupts();  // CLI
void enable_interrupts();   // STI; pending requests are taken at once
bool interrupts_enabled();
// Whether the calling thread is running a handler: a device does not keep a
// handler waiting.
bool in_interrupt_handler();
// PUSHF/POPF for the interrupt flag.
bool save_interrupt_state();
void restore_interrupt_state(bool enabled);

InterruptHandler get_vector(uint8_t number);                // DOS function 0x35
void set_vector(uint8_t number, InterruptHandler handler);  // DOS function 0x25
// Every vector as at power-on: the IRQ vectors acknowledge and return, the
// others run nothing.
void reset_vectors();

// Called by the program's own flow (after port instructions, at STI): takes
// the requests the interrupt controller has, if interrupts are enabled.
void take_pending_interrupts();
// Called by a device's thread when the controller has a new request.
void request_interrupt();

// Handlers run so far, on any thread. Read before a look at what handlers
// fill, and given to wait_for_interrupt after a look that found nothing.
uint64_t interrupts_taken();
// HLT: sleeps until a handler has run since interrupts_taken() gave taken, or
// until the time until; a request the interrupt thread has not taken yet is
// taken on this thread. True when a handler ran. With interrupts disabled,
// or once they have ended, only the time ends it.
bool wait_for_interrupt(uint64_t taken, std::chrono::steady_clock::time_point until);

// Starts the thread that delivers requests while the program runs (again,
// after end_interrupts, for a PC started anew). It is ended by
// end_interrupts, at the latest when the process exits.
void start_interrupt_thread();

// The program is ending: when this returns the interrupt thread has ended, and
// no handler runs from here on, on any thread (requests stay with the
// interrupt controller). Called on the program's thread, never in a handler.
void end_interrupts();

}  // namespace platform::cpu
