// QDL55_MIDI=device:PATH: the interface's MIDI OUT and IN are a byte stream on
// a file: a raw MIDI device, a serial port or a pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/midi_machine.h"

namespace platform {

namespace {

class MidiDevice : public MidiBackend {
public:
    explicit MidiDevice(int fd) : fd_(fd) {}

    void start() override {
        std::thread reader([this] { read_loop(); });
        reader.detach();   // it lives as long as the program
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
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n > 0) {
                deliver(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) {
                pollfd p{fd_, POLLIN, 0};
                ::poll(&p, 1, 100);
                continue;
            }
            return;
        }
    }

    int fd_;
};

}  // namespace

std::unique_ptr<MidiBackend> open_midi_device(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        error = "MIDI device " + path + ": " + (e == EBUSY ? std::string("busy (another program has it open)")
                                                            : std::string(std::strerror(e)));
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
    return std::make_unique<MidiDevice>(fd);
}

}  // namespace platform
