// QDL55_MIDI=device:PATH: the interface's MIDI OUT and IN are a byte stream on
// a file: a raw MIDI device, a serial port or a pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/machine/shown.h"
#include "platform/midi/midi_device.h"

namespace platform {

namespace {

// A device that went away is looked for again no more often than this: a
// quick re-plug is back within a second, an absent one costs no CPU.
constexpr auto reopen_interval = std::chrono::milliseconds(250);

std::atomic<unsigned> reopen_attempts{0};
std::atomic<unsigned> reopened{0};

// A regular file (a capture played as MIDI IN) is only read: what the
// program sends would land in the user's file.
enum class Access { read_write, read_only };

// Opened without waiting (a serial port for its carrier, a raw MIDI device
// held by another program), then blocking as the reader and send expect. A
// regular file is opened for reading; one that stands there only once the
// device is open is never written either.
int open_device(const std::string& path, Access& access) {
    struct stat st {};
    const bool regular = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    const int fd = ::open(path.c_str(), (regular ? O_RDONLY : O_RDWR) | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    access = ::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode) ? Access::read_write : Access::read_only;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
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
    return fd;
}

// A pseudo-terminal named by its own /dev/pts path does not come back: once
// free, its number goes to the next terminal opened on the machine, which is
// not the module. One reached through a link (socat's link=, say) is opened
// again when the link names a terminal again; so is any other device.
bool comes_back(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return true;
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return true;
    const bool pseudo_terminal = std::strncmp(real, "/dev/pts/", 9) == 0;
    std::free(real);
    return !pseudo_terminal;
}

// How a stretch of input ended.
enum class InputEnd {
    stopped,    // the device is being closed
    exhausted,  // a file read to its end, /dev/null: nothing more will ever come
    lost,       // a hang-up or an error: the device went away, and may come back
};

class MidiDevice : public MidiBackend {
public:
    // stop is a pipe whose read end wakes the reader when the device is closed.
    MidiDevice(std::string path, int fd, Access access, const int (&stop)[2])
        : path_(std::move(path)),
          comes_back_(comes_back(path_)),
          fd_(fd),
          access_(access),
          stop_read_(stop[0]),
          stop_write_(stop[1]) {}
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
        if (fd_ >= 0) ::close(fd_);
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
        std::lock_guard<std::mutex> guard(fd_mutex_);
        // While the device is away the byte is lost, as on a pulled cable.
        if (fd_ < 0 || access_ == Access::read_only) return;
        for (;;) {
            const ssize_t n = ::write(fd_, &byte, 1);
            if (n == 1) return;
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) {
                pollfd p{fd_, POLLOUT, 0};
                ::poll(&p, 1, 100);
                continue;
            }
            return;
        }
    }

private:
    // Only this thread changes fd_, so it reads it without the lock.
    void read_loop() {
        for (;;) {
            switch (read_until_end()) {
            case InputEnd::stopped:
            // MIDI IN stays silent for the rest of the run; the thread ends
            // instead of asking again and again.
            case InputEnd::exhausted: return;
            case InputEnd::lost:
                if (!comes_back_) return;
                break;
            }
            {
                std::lock_guard<std::mutex> guard(fd_mutex_);
                ::close(fd_);
                fd_ = -1;
            }
            if (!reopen()) return;
        }
    }

    // Input is taken no faster than the cable carries it: a read waits until
    // the cable has room for a quarter of the buffer (it makes room a byte a
    // byte time). A device that sends faster than the wire still loses what
    // the cable cannot hold, counted there; a regular file, a capture, is
    // read no further than there is room, so that all of it crosses.
    InputEnd read_until_end() {
        struct stat st {};
        // Reading a regular file again would play it again: its end and its
        // errors are final.
        const bool regular = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
        uint8_t buffer[256];
        constexpr std::size_t room_to_read = sizeof buffer / 4;
        for (;;) {
            const std::size_t space = room ? room() : sizeof buffer;
            if (space < room_to_read) {
                // Until the cable has carried enough; a close ends the wait.
                const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    static_cast<int>(room_to_read - space) * midi_byte_time);
                timespec t{0, static_cast<long>(wait.count())};
                pollfd p{stop_read_, POLLIN, 0};
                const int r = ::ppoll(&p, 1, &t, nullptr);
                if (r > 0 || (r < 0 && errno != EINTR)) return InputEnd::stopped;
                continue;
            }
            pollfd p[2] = {{fd_, POLLIN, 0}, {stop_read_, POLLIN, 0}};
            if (::poll(p, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return InputEnd::stopped;
            }
            if (p[1].revents) return InputEnd::stopped;
            if (!p[0].revents) continue;
            const ssize_t n = ::read(fd_, buffer, regular ? std::min(sizeof buffer, space) : sizeof buffer);
            if (n > 0) {
                deliver(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (regular) return InputEnd::exhausted;
            // An end with a hang-up: a serial adapter pulled out, the far end
            // of a pseudo-terminal closed (whose terminal is then no longer
            // one to ask); an end without, as /dev/null's, is for good.
            if (n == 0 && !(p[0].revents & (POLLHUP | POLLERR))) return InputEnd::exhausted;
            return InputEnd::lost;
        }
    }

    // Until the path opens again or the device is closed (false).
    bool reopen() {
        for (;;) {
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(last_open_ + reopen_interval -
                                                                                    std::chrono::steady_clock::now());
            if (wait.count() > 0) {
                pollfd p{stop_read_, POLLIN, 0};
                const int r = ::poll(&p, 1, static_cast<int>(wait.count()) + 1);
                if (r > 0) return false;
                if (r < 0 && errno != EINTR) return false;
                continue;
            }
            last_open_ = std::chrono::steady_clock::now();
            ++reopen_attempts;
            Access access = Access::read_write;
            const int fd = open_device(path_, access);
            if (fd < 0) continue;
            {
                std::lock_guard<std::mutex> guard(fd_mutex_);
                fd_ = fd;
                access_ = access;
            }
            ++reopened;
            return true;
        }
    }

    const std::string path_;
    const bool comes_back_;
    std::mutex fd_mutex_;  // fd_ and access_ as send uses them
    int fd_;
    Access access_;
    int stop_read_, stop_write_;
    std::chrono::steady_clock::time_point last_open_ = std::chrono::steady_clock::now();
    std::mutex mutex_;
    std::condition_variable reader_gone_;
    bool reading_ = false;
};

}  // namespace

MidiDeviceReopens midi_device_reopens() { return {reopen_attempts.load(), reopened.load()}; }

std::unique_ptr<MidiBackend> open_midi_device(const std::string& path, std::string& error) {
    Access access = Access::read_write;
    const int fd = open_device(path, access);
    if (fd < 0) {
        const int e = errno;
        error = "MIDI device " + shown(path) + ": " +
                (e == EBUSY ? std::string("busy (another program has it open)") : std::string(std::strerror(e)));
        return nullptr;
    }
    int stop[2];
    if (::pipe2(stop, O_CLOEXEC) != 0) {
        error = "MIDI device " + shown(path) + ": " + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    // Said once: the bytes the program sends are lost from here on.
    if (access == Access::read_only)
        std::fprintf(stderr,
                     "QDL55_MIDI=device:%s: a regular file: read as MIDI IN and never written; what the program sends "
                     "goes nowhere\n",
                     shown(path).c_str());
    return std::make_unique<MidiDevice>(path, fd, access, stop);
}

}  // namespace platform
