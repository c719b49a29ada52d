#include "platform/machine/termination.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <thread>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace platform {

namespace {

// How long the program's thread has to reach a safe point before the signal's
// thread ends the program without it.
constexpr auto grace = std::chrono::seconds(2);

sigset_t held;
bool holding = false;
SignalEnding when = SignalEnding::at_once;
void (*program_ending)(int) = nullptr;
int signal_fd = -1;
// Readable once stop_taking_signals was called; watcher is joined there.
int stop_fd = -1;
std::atomic<bool> stopping{false};
std::thread* watcher = nullptr;
std::atomic<void (*)()> key_wait_waker{nullptr};

// Held by the outermost whole write. A signal is taken off the process only by
// a thread that holds it, and that thread ends the program, so that no write
// is cut and no taken signal is lost between two threads.
std::mutex whole_writes;
thread_local int whole_write_depth = 0;

// The held signal waiting for the process, taken off it; 0 when none.
int take_pending() {
    const timespec now{};
    int signal;
    do {
        signal = sigtimedwait(&held, nullptr, &now);
    } while (signal < 0 && errno == EINTR);
    return signal > 0 ? signal : 0;
}

// Whether the program's own last steps run: only on its own thread.
enum class LastSteps { run, skip };

// With whole_writes held.
[[noreturn]] void end_for(int signal, LastSteps steps) {
    if (steps == LastSteps::run && program_ending) program_ending(signal);
    end_by_signal(signal);
}

bool signal_waiting() {
    pollfd p{signal_fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

// Waits out time, or less when stop_taking_signals comes: then true.
bool stopped_within(std::chrono::milliseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd stop{stop_fd, POLLIN, 0};
        const int n = poll(&stop, 1, static_cast<int>(left.count()));
        if (n > 0) return true;
        if (n == 0) return false;
        if (errno != EINTR) {
            std::this_thread::sleep_until(until);
            return false;
        }
    }
}

void watch_signals() {
    for (;;) {
        pollfd p[2] = {{signal_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
        if (poll(p, 2, -1) <= 0) continue;
        if (p[1].revents) return;
        if (when == SignalEnding::at_safe_point) {
            if (const auto wake = key_wait_waker.load()) wake();
            if (stopped_within(grace)) return;
            if (!signal_waiting()) continue;  // taken: the program's thread is ending
        }
        // A program that ends inside a whole write holds this to the end: the
        // thread then waits here until the process is gone.
        whole_writes.lock();
        if (stopping.load()) {
            whole_writes.unlock();
            return;
        }
        // The screen and the MIDI interface belong to the program's thread:
        // from here the program only ends.
        if (const int signal = take_pending())
            end_for(signal, when == SignalEnding::at_once ? LastSteps::run : LastSteps::skip);
        whole_writes.unlock();
    }
}

}  // namespace

void hold_termination_signals(SignalEnding ending_when, void (*ending)(int signal)) {
    when = ending_when;
    program_ending = ending;
    sigemptyset(&held);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        sigaddset(&held, signal);
    }
    pthread_sigmask(SIG_BLOCK, &held, nullptr);
    // Tells of a waiting signal without taking it.
    signal_fd = signalfd(-1, &held, SFD_CLOEXEC);
    stop_fd = eventfd(0, EFD_CLOEXEC);
    if (signal_fd < 0 || stop_fd < 0) return;  // the signals stay held; no worse than being ignored
    holding = true;
    watcher = new std::thread(watch_signals);
}

void stop_taking_signals() {
    if (!watcher || watcher->get_id() == std::this_thread::get_id()) return;
    stopping.store(true);
    const uint64_t one = 1;
    while (::write(stop_fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
    // Inside a whole write this thread holds what the watcher may be waiting
    // for, to the end: it is left waiting, and does nothing more.
    if (whole_write_depth == 0) watcher->join();
    else watcher->detach();
    delete watcher;
    watcher = nullptr;
}

WholeWrite::WholeWrite() {
    if (whole_write_depth++ == 0) whole_writes.lock();
}

WholeWrite::~WholeWrite() {
    if (--whole_write_depth > 0) return;
    if (holding)
        if (const int signal = take_pending()) end_for(signal, LastSteps::run);
    whole_writes.unlock();
}

bool ending_due() {
    if (!holding || when != SignalEnding::at_safe_point || whole_write_depth > 0) return false;
    sigset_t pending;
    if (sigpending(&pending) != 0) return false;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        if (sigismember(&held, signal) && sigismember(&pending, signal)) return true;
    return false;
}

bool signal_waits_for_whole_write() {
    if (!holding || whole_write_depth == 0) return false;
    sigset_t pending;
    if (sigpending(&pending) != 0) return false;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        if (sigismember(&held, signal) && sigismember(&pending, signal)) return true;
    return false;
}

void set_key_wait_waker(void (*wake)()) { key_wait_waker = wake; }

void end_if_signalled() {
    if (!holding || when != SignalEnding::at_safe_point || whole_write_depth > 0) return;
    const std::lock_guard<std::mutex> lock(whole_writes);
    if (const int signal = take_pending()) end_for(signal, LastSteps::run);
}

}  // namespace platform
