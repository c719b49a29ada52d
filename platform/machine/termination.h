// SIGTERM, SIGINT and SIGHUP: held while a write that must be whole is under
// way, and then ending the program as its own way out does.
//
// hold_termination_signals blocks them before any other thread exists, so that
// every thread inherits the mask, and starts one thread that takes them with
// sigwait. Nothing else in the program ever sees them. A signal the program
// was started with ignored (SIGINT of a background job, SIGHUP under nohup)
// stays ignored.
#pragma once

namespace platform {

enum class SignalEnding {
    // The signal's thread ends the program as soon as no whole write is under
    // way: for a program without screen or keyboard.
    at_once,
    // The program's own thread ends it, right after its whole write or at its
    // next key wait, so that the screen and the MIDI interface are left by
    // the thread that uses them. A program that gets to neither within two
    // seconds (stuck in a wait that no key ends) is ended without its steps.
    at_safe_point,
};

// ending runs the program's last steps for the signal (it may end with
// end_by_signal, which follows it anyway); it may be nothing.
void hold_termination_signals(SignalEnding when, void (*ending)(int signal));

// Marks a write that must be whole (a record, a swap of the sort, a tone file,
// a file written and renamed into place). Nests; one thread's at a time.
class WholeWrite {
public:
    WholeWrite();
    ~WholeWrite();
    WholeWrite(const WholeWrite&) = delete;
    WholeWrite& operator=(const WholeWrite&) = delete;
};

// A place where the program's thread may end: when a signal came (at_safe_point)
// and no whole write is under way, runs the ending, which does not return.
void end_if_signalled();
// How a signal wakes the program's key wait (at_safe_point), so that it gets
// to end_if_signalled; the keyboard sets it.
void set_key_wait_waker(void (*wake)());
// Whether end_if_signalled would end the program now.
bool ending_due();
// Whether a held signal waits for the whole write under way to end (in either
// way of ending): a long one that can give up and leave nothing behind does.
bool signal_waits_for_whole_write();

// Ends the process by signal as its default action does, once the output is
// flushed, so that the parent sees which signal ended it.
[[noreturn]] void end_by_signal(int signal);

// The program has begun to end its own way: the signals' thread ends, so that
// it meets nothing the exit takes down, and a signal that comes from here on
// stays held until the process is gone. Called on the program's thread.
void stop_taking_signals();

}  // namespace platform
