// QDL55_MIDI=device:PATH: the interface's MIDI OUT and IN are a byte stream on
// a file: a raw MIDI device, a serial port or a pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/midi/midi_machine.h"

namespace platform {

namespace {

class MidiDevice : public MidiBackend {
public:
    // stop is a pipe whose read end wakes the reader when the device is closed.
    MidiDevice(int fd, const int (&stop)[2]) : fd_(fd), stop_read_(stop[0]), stop_write_(stop[1]) {}
    // The program keeps its device to the end; a test that closes one waits
    // here until the reader is out of it.
    ~MidiDevice() override {
        const uint8_t wake = 0;
        while (::write(stop_write_, &wake, 1) < 0 && errno == EINTR) {
        }
        std::unique_lock<std::mutex> lock(mutex_);
        reader_gone_.wait(lock, [this] { return !reading_; });
        ::close(stop_read_);
        ::close(stop_write_);
        ::close(fd_);
    }
    MidiDevice(const MidiDevice&) = delete;
    MidiDevice& operator=(const MidiDevice&) = delete;

    void start() override {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            reading_ = true;
        }
        // Not joined: at the end of the program it may still wait for input.
        std::thread([this] {
            read_loop();
            std::lock_guard<std::mutex> guard(mutex_);
            reading_ = false;
            reader_gone_.notify_all();
        }).detach();
    }

    void send(uint8_t byte) override {
        for (;;) {
            const ssize_t n = ::write(fd_, &byte, 1);
            if (n == 1) return;
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) {
                pollfd p{fd_, POLLOUT, 0};
                ::poll(&p, 1, 100);
                continue;
            }
            // The device went away: the byte is lost, as on a pulled cable.
            return;
        }
    }

private:
    // Until the device has no more to give: the end of a file (/dev/null, a
    // regular file), a hang-up or an error (an adapter pulled out, the far
    // end of a pseudo-terminal closed). MIDI IN is then silent for the rest
    // of the run; the thread ends instead of asking again and again.
    void read_loop() {
        uint8_t buffer[256];
        for (;;) {
            pollfd p[2] = {{fd_, POLLIN, 0}, {stop_read_, POLLIN, 0}};
            if (::poll(p, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (p[1].revents) return;
            if (!p[0].revents) continue;
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n > 0) {
                deliver(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            return;
        }
    }

    int fd_;
    int stop_read_, stop_write_;
    std::mutex mutex_;
    std::condition_variable reader_gone_;
    bool reading_ = false;
};

}  // namespace

std::unique_ptr<MidiBackend> open_midi_device(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        error = "MIDI device " + path + ": " +
                (e == EBUSY ? std::string("busy (another program has it open)") : std::string(std::strerror(e)));
        return nullptr;
    }
    int stop[2];
    if (::pipe2(stop, O_CLOEXEC) != 0) {
        error = "MIDI device " + path + ": " + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    if (::isatty(fd)) {
        // A terminal passes the bytes untouched: no echo, no line discipline.
        termios t{};
        if (::tcgetattr(fd, &t) == 0) {
            ::cfmakeraw(&t);
            t.c_cc[VMIN] = 1;
            t.c_cc[VTIME] = 0;
            ::tcsetattr(fd, TCSANOW, &t);
        }
    }
    return std::make_unique<MidiDevice>(fd, stop);
}

}  // namespace platform
