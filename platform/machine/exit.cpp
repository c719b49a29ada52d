// The program's ways out: its own end and the end by a signal.
#include "platform/machine/exit.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <pthread.h>

#include "platform/machine/termination.h"

namespace platform {

namespace {

// Atomic: the signals' thread reads them too.
std::atomic<bool> window_mode{false};
std::atomic<std::thread::id> main_thread;
std::atomic<int> ending_signal{0};  // the signal the window's end is for
std::atomic<void (*)()> exit_flush{nullptr};
std::atomic<void (*)()> exit_stop{nullptr};
std::atomic<void (*)(int)> window_exit{nullptr};

void flush_output() {
    if (const auto flush = exit_flush.load()) flush();
    std::fflush(stdout);
    std::fflush(stderr);
}

// The main thread owns the window: it closes it and ends the process.
[[noreturn]] void leave_through_window(int code) {
    window_exit.load()(code);
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

[[noreturn]] void die_by(int signal) {
    std::signal(signal, SIG_DFL);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal);
    pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
    std::raise(signal);
    std::_Exit(128 + signal);
}

}  // namespace

void at_exit_flush(void (*flush)()) { exit_flush = flush; }
void at_exit_stop(void (*stop)()) { exit_stop = stop; }

void enter_window_mode(void (*request_exit)(int code)) {
    main_thread = std::this_thread::get_id();
    window_exit = request_exit;
    window_mode = true;
}

void leave_window_mode(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    if (const int signal = ending_signal.load()) die_by(signal);
    std::_Exit(code);
}

void exit_process(int code) {
    flush_output();
    // Nothing runs a handler or takes a signal once the exit destroys statics.
    if (const auto stop = exit_stop.load()) stop();
    stop_taking_signals();
    if (window_mode && std::this_thread::get_id() != main_thread.load()) leave_through_window(code);
    std::exit(code);
}

void end_by_signal(int signal) {
    flush_output();
    if (window_mode && std::this_thread::get_id() != main_thread.load()) {
        ending_signal.store(signal);
        leave_through_window(128 + signal);
    }
    die_by(signal);
}

}  // namespace platform
