#include "platform/machine/host_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "platform/machine/termination.h"

namespace platform {

namespace {

std::string not_regular(mode_t mode) { return std::string("not a regular file (") + file_kind(mode) + ")"; }

int fail(std::string* why, const std::string& reason, int error) {
    if (why) *why = reason;
    errno = error;
    return -1;
}

bool set_blocking(int fd) {
    const int status = fcntl(fd, F_GETFL);
    return status >= 0 && fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == 0;
}

}  // namespace

// SIGPIPE is held back in this thread for the one write, and taken off again
// when the write raised it: also when the reader went away after part of the
// bytes had gone in, where the write returns their count and raises it all
// the same.
ssize_t write_without_sigpipe(int fd, const void* bytes, std::size_t count) {
    sigset_t pipe_signal, before;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
    sigset_t pending;
    sigpending(&pending);
    const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    const ssize_t n = ::write(fd, bytes, count);
    const int error = errno;
    sigpending(&pending);
    if (!was_pending && sigismember(&pending, SIGPIPE) == 1) {
        const timespec no_wait{};
        while (sigtimedwait(&pipe_signal, nullptr, &no_wait) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = error;
    return n;
}

const char* file_kind(mode_t mode) {
    if (S_ISREG(mode)) return "a regular file";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "of an unknown kind";
}

int open_regular_file(const std::string& path, int flags, std::string* why) {
    // Looked at first, so that a device or FIFO is not even opened.
    struct stat st {};
    const bool follow = (flags & O_NOFOLLOW) == 0;
    if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0)
        return fail(why, std::strerror(errno), errno);
    if (!S_ISREG(st.st_mode)) return fail(why, not_regular(st.st_mode), EINVAL);

    // Without waiting all the same: it may have become a FIFO since.
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        return fail(why, error == ELOOP && !follow ? not_regular(S_IFLNK) : std::strerror(error), error);
    }
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(why, std::strerror(error), error);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(why, not_regular(st.st_mode), EINVAL);
    }
    if (!set_blocking(fd)) {
        const int error = errno;
        ::close(fd);
        return fail(why, std::strerror(error), error);
    }
    return fd;
}

void make_standard_streams_valid() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free number, as the ones below are open: fd itself.
        int made = ::open("/dev/null", O_RDONLY | O_NOCTTY);
        if (made < 0) {
            // No /dev (a bare chroot): a pipe's read end, its write end
            // closed, reads as empty and refuses writes in the same way.
            int ends[2];
            if (pipe(ends) != 0) continue;
            ::close(ends[1]);
            made = ends[0];
        }
        if (made != fd) {
            dup2(made, fd);
            ::close(made);
        }
    }
}

// A file growing past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by
// default; ignored, the write fails with EFBIG and is reported as a full disk.
// Done on the first write or truncate rather than at start-up so that merely
// linking the platform changes nothing; a handler the host installed is kept.
void ignore_file_size_signal() {
    static const bool done = [] {
        struct sigaction current {};
        if (sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            sigaction(SIGXFSZ, &ignore, nullptr);
        }
        return true;
    }();
    static_cast<void>(done);
}

bool lock_within_limit(int fd, LockKind kind, const std::string& program, const std::string& name) {
    using clock = std::chrono::steady_clock;
    const int operation = (kind == LockKind::shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    const auto start = clock::now();
    constexpr auto longest_pause = std::chrono::milliseconds(50);
    std::chrono::microseconds pause(1000);
    bool told = false;
    for (;;) {
        if (flock(fd, operation) == 0) return true;
        if (errno == EINTR) continue;
        // Without locks on this file system there is nothing to wait for.
        if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) return true;
        if (errno != EWOULDBLOCK) return false;
        const auto waited = clock::now() - start;
        if (waited >= lock_wait_limit) {
            errno = EWOULDBLOCK;
            return false;
        }
        if (!told && waited >= lock_wait_notice_after) {
            told = true;
            std::fprintf(stderr, "%s%s%s: locked by another program; waiting up to %lld s\n", program.c_str(),
                         program.empty() ? "" : ": ", name.c_str(), static_cast<long long>(lock_wait_limit.count()));
        }
        end_if_signalled();
        std::this_thread::sleep_for(std::min<clock::duration>(pause, lock_wait_limit - waited));
        pause = std::min<std::chrono::microseconds>(pause * 2, longest_pause);
    }
}

// --- AppendLog -------------------------------------------------------------

AppendLog::~AppendLog() { close(); }

bool AppendLog::open(const std::string& path, const std::string& name, std::string& why) {
    close();
    int fd;
    do {
        // Non-blocking for good: a FIFO without a reader fails at once (ENXIO)
        // and a full one refuses a line instead of stopping the program.
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        why = errno == ENXIO ? "a FIFO without a reader" : std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        why = std::strerror(errno);
        ::close(fd);
        return false;
    }
    fd_ = fd;
    may_raise_sigpipe_ = S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
    name_ = name;
    dropped_ = 0;
    return true;
}

void AppendLog::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void AppendLog::write_line(std::string_view line) {
    if (fd_ < 0) return;
    std::string text(line);
    text += '\n';
    std::size_t done = 0;
    int error = 0;
    while (done < text.size()) {
        const ssize_t n = may_raise_sigpipe_ ? write_without_sigpipe(fd_, text.data() + done, text.size() - done)
                                             : ::write(fd_, text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        error = n < 0 ? errno : EIO;
        break;
    }
    if (done == text.size()) return;
    // A FIFO takes a line of up to 4096 bytes whole or not at all; only a
    // longer one can be cut short, and what did not go out is not sent later.
    if (dropped_++ == 0)
        std::fprintf(stderr, "%s: %s; lines that cannot be written at once are dropped\n", name_.c_str(),
                     error == EAGAIN ? "the reader does not keep up" : std::strerror(error));
}

}  // namespace platform
