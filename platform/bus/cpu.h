// The CPU's side of interrupts: the interrupt flag, the vector table, and
// delivery of the interrupt controller's requests.
//
// Interrupts are asynchronous, as on the PC: a request can run its handler on
// the machine's interrupt thread between any two statements of the program
// while interrupts are enabled. Disabling interrupts keeps handlers out, and
// waits for a running handler to finish.
#pragma once

#include <cstdint>

namespace platform::cpu {

using InterruptHandler = void (*)();

void disable_interrupts();     // CLI
void enable_interrupts();      // STI; pending requests are taken at once
bool interrupts_enabled();
// PUSHF/POPF for the interrupt flag.
bool save_interrupt_state();
void restore_interrupt_state(bool enabled);

InterruptHandler get_vector(uint8_t number);   // DOS function 0x35
void set_vector(uint8_t number, InterruptHandler handler);   // DOS function 0x25

// Called by the program's own flow (after port instructions, at STI): takes
// the requests the interrupt controller has, if interrupts are enabled.
void take_pending_interrupts();
// Called by a device's thread when the controller has a new request.
void request_interrupt();

// Starts the thread that delivers requests while the program runs.
void start_interrupt_thread();

}  // namespace platform::cpu
