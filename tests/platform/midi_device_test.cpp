// QDL55_MIDI=device:PATH at the end of its input: a file read to its end, a
// device that gives nothing, a pseudo-terminal whose far end closed. What was
// there arrives; then the device's reader ends instead of asking again and
// again, and the cable stays usable. A terminal reached through a link that
// hangs up is opened again once the link names a terminal again.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "platform/midi/midi_machine.h"
#include "tests/platform/midi_hardware.h"
#include "tests/support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

std::size_t thread_count() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// What reached the interface's side of the cable.
struct Arrived {
    std::mutex mutex;
    Bytes bytes;
    Bytes get() {
        std::lock_guard<std::mutex> guard(mutex);
        return bytes;
    }
    void clear() {
        std::lock_guard<std::mutex> guard(mutex);
        bytes.clear();
    }
    // Keeps what the wire hands to the interface.
    void listen(platform::MidiWire& wire) {
        wire.set_receiver([this](uint8_t b) {
            std::lock_guard<std::mutex> guard(mutex);
            bytes.push_back(b);
        });
    }
};

// A pseudo-terminal whose far end the test holds; the device is its other end.
class Terminal {
public:
    Terminal() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            throw std::runtime_error("no pseudo-terminal");
        path_ = ::ptsname(master_);
    }
    ~Terminal() { close(); }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    const std::string& path() const { return path_; }
    void send(const Bytes& b) { ASSERT_EQ(::write(master_, b.data(), b.size()), static_cast<ssize_t>(b.size())); }
    // Everything the device wrote so far.
    const Bytes& received() {
        uint8_t buffer[256];
        for (pollfd p{master_, POLLIN, 0}; ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);) {
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) break;
            received_.insert(received_.end(), buffer, buffer + n);
        }
        return received_;
    }
    void close() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

private:
    int master_ = -1;
    std::string path_;
    Bytes received_;
};

// Points link at target, in one step, as a program that makes such links does.
void point(const fs::path& link, const fs::path& target) {
    const fs::path next = link.string() + ".next";
    fs::create_symlink(target, next);
    fs::rename(next, link);
}

TEST(MidiDevice, AtTheEndOfItsInputTheReaderEnds) {
    const test::ScratchDirectory scratch;
    const Bytes notes = {0x90, 0x3C, 0x40, 0x80, 0x3C, 0x00, 0xFE};
    std::ofstream("notes.mid", std::ios::binary).write(reinterpret_cast<const char*>(notes.data()), notes.size());
    Terminal terminal;
    struct Case {
        const char* name;
        std::string path;
        Bytes expected;
        std::function<void()> far_end;  // sends, waits for the bytes to arrive, then ends the input
    };
    Arrived arrived;
    const auto arrived_all = [&](const Bytes& b) { return midi_test::eventually([&] { return arrived.get() == b; }); };
    std::size_t before = 0;
    const Case cases[] = {
        {"/dev/null", "/dev/null", {}, nullptr},
        {"a regular file", (scratch.path() / "notes.mid").string(), notes, nullptr},
        {"a pseudo-terminal named by its /dev/pts path, closed at its far end", terminal.path(), notes,
         [&] {
             terminal.send(notes);
             ASSERT_TRUE(arrived_all(notes));
             EXPECT_EQ(thread_count(), before + 1) << "the reader waits while the far end is open";
             terminal.close();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        arrived.clear();
        platform::MidiWire wire;
        arrived.listen(wire);
        before = thread_count();
        std::string error;
        auto device = platform::open_midi_device(c.path, error);
        ASSERT_TRUE(device) << error;
        wire.attach(std::move(device));
        if (c.far_end) c.far_end();
        EXPECT_TRUE(arrived_all(c.expected));
        EXPECT_TRUE(midi_test::eventually([&] { return thread_count() == before; }))
            << "the device's reader goes on after the end of its input";
    }
}

// A regular file is a capture played as MIDI IN: its bytes arrive, and what
// the interface sends to it goes nowhere, also when the user may not write it.
TEST(MidiDevice, ARegularFileIsReadAndNeverWritten) {
    const test::ScratchFolder scratch;
    const fs::path file = scratch.path() / "bank.syx";
    const Bytes capture = {0xF0, 0x41, 0x10, 0x2B, 0x12, 0x10, 0x10, 0x00, 0x05, 0x5B, 0xF7};
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(capture.data()), capture.size());
    for (const fs::perms mode : {fs::perms::owner_read | fs::perms::owner_write, fs::perms::owner_read}) {
        SCOPED_TRACE(mode == fs::perms::owner_read ? "read-only" : "writable");
        fs::permissions(file, mode);
        Arrived arrived;
        platform::MidiWire wire;
        arrived.listen(wire);
        std::string error;
        auto device = platform::open_midi_device(file.string(), error);
        ASSERT_TRUE(device) << error;
        wire.attach(std::move(device));
        EXPECT_TRUE(midi_test::eventually([&] { return arrived.get() == capture; }));
        for (const uint8_t b : {0xF0, 0x41, 0x10, 0x2B, 0x11, 0x10, 0x10, 0x00, 0x00, 0x00, 0x32, 0x2E, 0xF7}) {
            ASSERT_TRUE(midi_test::eventually([&] { return wire.can_send(); }));
            wire.send(b);
        }
        wire.drain(std::chrono::seconds(5));
        std::ifstream in(file, std::ios::binary);
        EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), capture);
    }
}

// A capture longer than the cable holds: read only as far as the cable has
// room, so that all of it crosses and nothing is counted lost.
TEST(MidiDevice, ACaptureLongerThanTheCableHoldsCrossesWhole) {
    const test::ScratchFolder scratch;
    const fs::path file = scratch.path() / "long.syx";
    Bytes capture(platform::MidiWire::receive_backlog + 1000);
    for (std::size_t i = 0; i < capture.size(); ++i) capture[i] = static_cast<uint8_t>(i % 127);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(capture.data()), capture.size());
    Arrived arrived;
    platform::MidiWire wire;
    arrived.listen(wire);
    std::string error;
    auto device = platform::open_midi_device(file.string(), error);
    ASSERT_TRUE(device) << error;
    wire.attach(std::move(device));
    EXPECT_TRUE(midi_test::eventually([&] { return arrived.get().size() >= capture.size(); }));
    EXPECT_EQ(arrived.get(), capture);
    EXPECT_EQ(wire.dropped_bytes(), 0u);
}

TEST(MidiDevice, AHungUpTerminalBehindALinkIsOpenedAgain) {
    const test::ScratchFolder scratch;
    const fs::path link = scratch.path() / "module";
    // The link leaves a terminal before it hangs up: its number may go to
    // another program's terminal at once.
    const fs::path nowhere = scratch.path() / "unplugged";
    Arrived arrived;
    platform::MidiWire wire;
    arrived.listen(wire);
    auto terminal = std::make_unique<Terminal>();
    point(link, terminal->path());
    const std::size_t before = thread_count();
    std::string error;
    auto device = platform::open_midi_device(link.string(), error);
    ASSERT_TRUE(device) << error;
    wire.attach(std::move(device));

    const Bytes in = {0x90, 0x3C, 0x40}, out = {0xC0, 0x05};
    const auto send_out = [&] {
        for (uint8_t b : out) {
            ASSERT_TRUE(midi_test::eventually([&] { return wire.can_send(); }));
            wire.send(b);
        }
    };
    const auto both_ways = [&] {
        arrived.clear();
        terminal->send(in);
        EXPECT_TRUE(midi_test::eventually([&] { return arrived.get() == in; }));
        send_out();
        EXPECT_TRUE(midi_test::eventually([&] { return terminal->received() == out; }));
    };
    // The first hangs up at once, before the reader has read from it; the
    // second after bytes went both ways.
    for (const bool used : {false, true}) {
        SCOPED_TRACE(used ? "after use" : "at once");
        if (used) both_ways();
        point(link, nowhere);
        const auto lost_at = std::chrono::steady_clock::now();
        const platform::MidiDeviceReopens lost = platform::midi_device_reopens();
        terminal.reset();
        // Meanwhile the cable takes what the interface sends, for no one.
        send_out();
        ASSERT_TRUE(
            midi_test::eventually([&] { return platform::midi_device_reopens().attempts >= lost.attempts + 2; }));
        // Tries at least a quarter of a second apart, not a loop.
        const auto waited_ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - lost_at).count();
        EXPECT_LE(platform::midi_device_reopens().attempts - lost.attempts, 1 + waited_ms / 250);
        EXPECT_EQ(platform::midi_device_reopens().opened, lost.opened);
        EXPECT_EQ(thread_count(), before + 1) << "one reader, waiting for the device";

        terminal = std::make_unique<Terminal>();
        point(link, terminal->path());
        ASSERT_TRUE(midi_test::eventually([&] { return platform::midi_device_reopens().opened == lost.opened + 1; }));
        EXPECT_EQ(thread_count(), before + 1);
    }
    both_ways();
    // Closed while it waits for the device to come back: the wire's end waits
    // for the reader, which must leave that wait.
    point(link, nowhere);
    const unsigned attempts = platform::midi_device_reopens().attempts;
    terminal.reset();
    ASSERT_TRUE(midi_test::eventually([&] { return platform::midi_device_reopens().attempts > attempts; }));
}

}  // namespace
