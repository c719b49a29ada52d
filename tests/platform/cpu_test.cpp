// The end of interrupts: once the program has begun to exit, no handler runs,
// on the interrupt thread or on the program's own.
#include "platform/bus/cpu.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "platform/bus/io_bus.h"
#include "platform/bus/pic8259.h"
#include "tests/support/virtual_pc.h"

namespace {

namespace cpu = platform::cpu;
namespace pic = platform::pic;

constexpr int line = 5;  // masked after start: nothing else uses it
constexpr uint8_t line_bit = 1u << line;

std::atomic<int> handled{0};

void count_and_acknowledge() {
    handled.fetch_add(1);
    platform::outb(pic::command_port, pic::ocw2_nonspecific_eoi);
}

enum class FlagAtEnd { enabled, disabled };

int threads() {
    int n = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// In the death test's own process: one request is delivered by the interrupt
// thread; end_interrupts ends that thread, and a second request stays with
// the controller through every place a handler could run. Exits 0 with what
// it saw on stderr.
[[noreturn]] void request_after_the_end(FlagAtEnd flag) {
    alarm(10);  // an end that waits for ever fails as SIGALRM, not as a hung test
    test::start_test_pc();
    cpu::set_vector(pic::vector_base + line, count_and_acknowledge);
    platform::outb(pic::data_port, platform::inb(pic::data_port) & ~line_bit);
    platform::master_pic().raise_line(line);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (handled.load() == 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    platform::master_pic().lower_line(line);

    const int running = threads();
    if (flag == FlagAtEnd::disabled) {
        // The woken interrupt thread waits for the gate that the program holds.
        cpu::disable_interrupts();
        platform::master_pic().raise_line(line);
        cpu::end_interrupts();
    } else {
        cpu::end_interrupts();
        platform::master_pic().raise_line(line);
    }
    const int ended = running - threads();
    const bool flag_kept = cpu::interrupts_enabled() == (flag == FlagAtEnd::enabled);
    cpu::enable_interrupts();
    cpu::take_pending_interrupts();
    platform::inb(pic::data_port);
    const bool waiting = platform::master_pic().request_register() & line_bit;
    std::fprintf(stderr, "threads ended %d, handled %d, flag kept %d, request waiting %d\n", ended, handled.load(),
                 flag_kept ? 1 : 0, waiting ? 1 : 0);
    std::_Exit(0);
}

TEST(CpuDeathTest, NoHandlerRunsOnceInterruptsHaveEnded) {
    // "threadsafe" runs the case in a fresh process, where the interrupt
    // thread can start and end.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const FlagAtEnd flag : {FlagAtEnd::enabled, FlagAtEnd::disabled})
        EXPECT_EXIT(request_after_the_end(flag), ::testing::ExitedWithCode(0),
                    "threads ended 1, handled 1, flag kept 1, request waiting 1")
            << (flag == FlagAtEnd::enabled ? "interrupts enabled" : "interrupts disabled");
}

// A halted program (wait_for_interrupt), in a process of its own with no
// interrupt thread, so that only the halted thread can take a request.
enum class Halt { request_from_another_thread, nothing_comes, request_with_interrupts_disabled, handler_ran_before };

std::atomic<bool> handled_here{false};
std::thread::id halting_thread;

void note_and_acknowledge() {
    handled.fetch_add(1);
    handled_here.store(std::this_thread::get_id() == halting_thread);
    platform::outb(pic::command_port, pic::ocw2_nonspecific_eoi);
}

// Exits 0 with "woken W, handled H, here E" on stderr: what the wait
// returned, the handlers run by then (and, with interrupts disabled, once
// they are enabled again), and whether the halted thread ran the handler.
[[noreturn]] void halt(Halt how) {
    alarm(10);
    // No interrupt thread: the halted program takes the requests itself.
    test::start_test_pc({.program = "test", .interrupt_thread = false});
    halting_thread = std::this_thread::get_id();
    cpu::set_vector(pic::vector_base + line, note_and_acknowledge);
    platform::outb(pic::data_port, platform::inb(pic::data_port) & ~line_bit);
    auto raise_elsewhere = [] { std::thread([] { platform::master_pic().raise_line(line); }).join(); };
    const auto safety_net = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    const auto soon = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    uint64_t taken = cpu::interrupts_taken();
    bool woken = false;
    switch (how) {
    case Halt::request_from_another_thread: {
        std::thread raiser([] { platform::master_pic().raise_line(line); });
        woken = cpu::wait_for_interrupt(taken, safety_net);
        raiser.join();
        break;
    }
    case Halt::nothing_comes: woken = cpu::wait_for_interrupt(taken, soon); break;
    case Halt::request_with_interrupts_disabled:
        cpu::disable_interrupts();
        raise_elsewhere();
        woken = cpu::wait_for_interrupt(taken, soon);
        cpu::enable_interrupts();
        break;
    case Halt::handler_ran_before:
        raise_elsewhere();
        cpu::take_pending_interrupts();
        woken = cpu::wait_for_interrupt(taken, safety_net);
        break;
    }
    std::fprintf(stderr, "woken %d, handled %d, here %d\n", woken ? 1 : 0, handled.load(), handled_here.load() ? 1 : 0);
    std::_Exit(0);
}

TEST(CpuDeathTest, AHaltEndsWithAHandlerOrAtItsTime) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        Halt how;
        const char* seen;
    };
    const Case cases[] = {
        {"a request from another thread", Halt::request_from_another_thread, "woken 1, handled 1, here 1"},
        {"nothing comes", Halt::nothing_comes, "woken 0, handled 0, here 0"},
        // The request waits for the interrupt flag, and is taken once it is set.
        {"interrupts disabled", Halt::request_with_interrupts_disabled, "woken 0, handled 1, here 1"},
        {"a handler ran after the count was read", Halt::handler_ran_before, "woken 1, handled 1, here 1"},
    };
    for (const Case& c : cases) EXPECT_EXIT(halt(c.how), ::testing::ExitedWithCode(0), c.seen) << c.name;
}

}  // namespace

// Requests from a device's thread while the program goes in and out of the
// gate: with interrupts disabled, running handlers itself, or neither. The
// holder of the gate takes what comes while it holds it, and the interrupt
// thread what comes otherwise; none waits for a later port access.
enum class Program { disables_and_enables, takes_pending, no_port_access };

[[noreturn]] void requests_while(Program program) {
    alarm(60);
    test::start_test_pc();
    cpu::set_vector(pic::vector_base + line, count_and_acknowledge);
    platform::outb(pic::data_port, platform::inb(pic::data_port) & ~line_bit);
    constexpr int requests = 5000;
    std::atomic<bool> done{false};
    std::atomic<int> late{0};
    std::thread device([&] {
        for (int i = 0; i < requests; ++i) {
            const int before = handled.load();
            platform::master_pic().raise_line(line);
            // The next request follows at once, while the one who took this
            // may still hold the gate; a slow machine is not kept spinning.
            const auto start = std::chrono::steady_clock::now();
            while (handled.load() == before) {
                const auto waited = std::chrono::steady_clock::now() - start;
                if (waited > std::chrono::seconds(2)) {
                    late.fetch_add(1);
                    break;
                }
                if (waited > std::chrono::microseconds(200)) std::this_thread::sleep_for(std::chrono::microseconds(10));
            }
            platform::master_pic().lower_line(line);
        }
        done.store(true);
    });
    volatile unsigned work = 0;
    while (!done.load()) {
        switch (program) {
        case Program::disables_and_enables:
            cpu::disable_interrupts();
            for (int i = 0; i < 50; ++i) work = work + 1;
            cpu::enable_interrupts();
            break;
        case Program::takes_pending: cpu::take_pending_interrupts(); break;
        case Program::no_port_access: work = work + 1; break;
        }
    }
    device.join();
    std::fprintf(stderr, "handled %d, late %d\n", handled.load(), late.load());
    std::_Exit(0);
}

TEST(CpuDeathTest, EveryRequestIsTakenWhereverTheProgramIs) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Program program : {Program::disables_and_enables, Program::takes_pending, Program::no_port_access})
        EXPECT_EXIT(requests_while(program), ::testing::ExitedWithCode(0), "handled 5000, late 0")
            << static_cast<int>(program);
}
