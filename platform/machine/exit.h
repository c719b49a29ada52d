// How the program's ways out (exit_process, end_by_signal) reach the parts of
// the PC that must finish first. The parts register themselves, so that this
// room needs neither a front-end nor a MIDI backend.
#pragma once

namespace platform {

// Ends the program (DOS's terminate): output flushed, the monitor closed.
[[noreturn]] void exit_process(int code);

// Runs before any way out flushes the standard streams: the MIDI interface
// lets its last bytes cross the cable.
void at_exit_flush(void (*flush)());

// Runs after the flush, before the exit destroys statics: the MIDI interface
// stops its cable and the interrupt thread, so that no handler runs then.
void at_exit_stop(void (*stop)());

// From here on the window owns the main thread: a way out taken on another
// thread asks the window to end with the code (request_exit) instead.
void enter_window_mode(void (*request_exit)(int code));

// On the main thread, after the window has ended with code: the standard
// streams flushed, the process ended by the signal that ended the window, if
// one did, or with code.
[[noreturn]] void leave_window_mode(int code);

}  // namespace platform
