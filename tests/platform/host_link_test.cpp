// The parent's end of the link to a program it started, in a window: while
// the child waits for a key, the parent sleeps in one wait on the socket and
// the keyboard together; a key, a Ctrl-Break or the window's quit request
// arriving then is answered at once, a wake of the keyboard with nothing in it
// is not, and the child's end closing ends the service in the middle of the
// wait.
#include "platform/dos/host_link.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/input/keyboard.h"
#include "platform/machine/machine.h"

namespace {

namespace msg = platform::host_message;
using namespace std::chrono_literals;

constexpr int safety_ms = 10000;  // only ever reached when the link hangs

// Whether thread tid of this process is asleep in poll (or ppoll).
bool asleep_in_poll(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    std::string number;
    if (!(in >> number)) return false;
#ifdef SYS_poll
    if (number == std::to_string(SYS_poll)) return true;
#endif
    return number == std::to_string(SYS_ppoll);
}

// How often thread tid of this process went to sleep so far.
long sleeps_of(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(line.find(':') + 1));
    return -1;
}

class HostLink : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = platform::machine_settings();
        platform::MachineSettings s;
        s.screen = platform::ScreenKind::window;
        platform::set_machine(s);
        platform::keyboard().flush();
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_.data()), 0);
        server_ = std::thread([this] {
            server_tid_ = static_cast<pid_t>(syscall(SYS_gettid));
            platform::serve_hosted_program(fds_[0]);
            served_ = true;
        });
    }
    void TearDown() override {
        if (fds_[1] >= 0) close(fds_[1]);
        fds_[1] = -1;
        // A server still waiting gets a key, so that it sees the closed end.
        while (!served_) {
            platform::keyboard().push(platform::make_key(platform::scan::enter, 13));
            std::this_thread::sleep_for(10ms);
        }
        server_.join();
        close(fds_[0]);
        platform::keyboard().flush();
        if (platform::keyboard().quit_pending()) platform::keyboard().read(platform::QuitWake::yes);
        platform::set_machine(previous_);
    }

    void send(uint8_t type, std::vector<uint8_t> payload) {
        std::vector<uint8_t> m = {type, static_cast<uint8_t>(payload.size()), 0, 0, 0};
        m.insert(m.end(), payload.begin(), payload.end());
        ASSERT_EQ(write(fds_[1], m.data(), m.size()), static_cast<ssize_t>(m.size()));
    }
    // The parent's next answer: its type and payload, or type 0 when none came.
    std::pair<uint8_t, std::vector<uint8_t>> answer() {
        std::array<uint8_t, 5> head{};
        std::size_t got = 0;
        while (got < head.size()) {
            pollfd p{fds_[1], POLLIN, 0};
            if (poll(&p, 1, safety_ms) != 1) return {0, {}};
            const ssize_t n = read(fds_[1], head.data() + got, head.size() - got);
            if (n <= 0) return {0, {}};
            got += static_cast<std::size_t>(n);
        }
        std::vector<uint8_t> payload(head[1]);
        if (!payload.empty() && read(fds_[1], payload.data(), payload.size()) != static_cast<ssize_t>(payload.size()))
            return {0, {}};
        return {head[0], payload};
    }
    // Returns once the parent sleeps in its wait, having gone to sleep more
    // than `after` times; false when it never does.
    bool parent_asleep(long after = -1) {
        for (int ms = 0; ms < safety_ms; ++ms) {
            if (server_tid_ != 0 && asleep_in_poll(server_tid_) && sleeps_of(server_tid_) > after) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    // Asks for a key, waiting, and returns once the parent sleeps on it.
    bool request_and_wait_for_sleep() {
        send(msg::key_request, {1});
        return parent_asleep();
    }

    std::array<int, 2> fds_{-1, -1};
    std::thread server_;
    std::atomic<pid_t> server_tid_{0};
    std::atomic<bool> served_{false};
    platform::MachineSettings previous_;
};

TEST_F(HostLink, WhatComesDuringTheWaitIsAnsweredAtOnce) {
    const uint16_t key = platform::make_key(0x15, 'y');
    struct Case {
        const char* what;
        std::function<void()> comes;
        uint8_t type;
        std::vector<uint8_t> payload;
    };
    const std::vector<Case> cases = {
        {"a key", [key] { platform::keyboard().push(key); }, msg::key, {'y', 0x15}},
        {"Ctrl-Break", [] { platform::keyboard().press_break(); }, msg::key_break, {}},
        {"the window's quit request", [] { platform::keyboard().push_quit_request(); }, msg::key_break, {}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(request_and_wait_for_sleep()) << c.what << ": the parent does not sleep in one wait";
        // A wake with nothing for the child (a signal's, say) is no answer:
        // the parent looks, and goes back to its wait.
        const long sleeps = sleeps_of(server_tid_);
        platform::keyboard().wake();
        ASSERT_TRUE(parent_asleep(sleeps)) << c.what;
        c.comes();
        const auto [type, payload] = answer();
        EXPECT_EQ(type, c.type) << c.what;
        EXPECT_EQ(payload, c.payload) << c.what;
        if (platform::keyboard().quit_pending()) platform::keyboard().read(platform::QuitWake::yes);
    }
}

TEST_F(HostLink, ChildEndingDuringTheWaitEndsTheService) {
    // Whether the parent is already waiting when the end closes or reads the
    // request after: it is left with a wait for a child that has gone.
    send(msg::key_request, {1});
    close(fds_[1]);
    fds_[1] = -1;
    for (int ms = 0; ms < safety_ms && !served_; ++ms) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(served_) << "the parent still waits for a key for a child that has ended";
}

}  // namespace
