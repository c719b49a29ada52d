// Files on the host that the user names: data files, a setting's path, a
// command's argument. Opening one never waits (a FIFO without a writer or a
// reader would), and only a regular file is taken as a data file.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// What a file of this mode is, for messages: "a directory", "a FIFO", ...
const char* file_kind(mode_t mode);

// Opens an existing file with flags (O_RDONLY or O_RDWR, O_NOFOLLOW where a
// link must not be followed) and keeps it only when it is a regular file; the
// descriptor blocks as usual afterwards. Otherwise -1, with the reason in why
// ("not a regular file (a FIFO)" or the system's text) and errno ENOENT when
// nothing is there.
int open_regular_file(const std::string& path, int flags, std::string* why = nullptr);

// Descriptors 0, 1 and 2, when the program was started with one of them
// closed, opened on /dev/null for reading only: a closed standard input reads
// as empty, and a write to a closed standard output or error fails (EBADF).
// Otherwise the first descriptor the program makes (its signal descriptor)
// would take the number, and "-" would read it or write into it. Called first
// thing in main, before anything else is opened.
void make_standard_streams_valid();

// Makes a write past RLIMIT_FSIZE fail with EFBIG (a full disk) instead of
// ending the process; the DOS file services do it on their first write, and
// so must any other writer of the program (the built-in module's state file).
// Keeps a handler the host installed.
void ignore_file_size_signal();

// Advisory locks (flock) between programs that share a library or tone file:
// shared while one reads, exclusive for a read-modify-write.
enum class LockKind { shared, exclusive };

// How long a lock that another program holds is waited for: a program that
// never lets go (a stuck editor, a script's flock) must not hang this one.
constexpr std::chrono::seconds lock_wait_limit{5};
// From this long on, the wait is said on standard error.
constexpr std::chrono::seconds lock_wait_notice_after{1};

// Locks fd, waiting at most lock_wait_limit for another program's lock on the
// file to go. True when the lock is held now, or when the file system has no
// locks (there is nothing to wait for then). False with errno EWOULDBLOCK
// when the other program held its lock all that time, or with flock's errno.
// A wait that lasts past lock_wait_notice_after is said once on standard
// error, "PROGRAM: NAME: locked by another program; waiting up to 5 s" (no
// "PROGRAM: " when program is empty). The wait is a place where a signal may
// end the program (end_if_signalled).
//
// The lock is asked for without blocking, again and again, the pause between
// tries growing from 1 ms to 50 ms: a blocking flock that a timer's signal
// cuts short would need a signal that every other thread keeps blocked and
// still races with the call's start, and a thread left blocked in flock
// would take the lock after the program gave up.
bool lock_within_limit(int fd, LockKind kind, const std::string& program, const std::string& name);

// A write to a FIFO or socket whose reader has gone raises SIGPIPE, which
// would end the program: this one fails with EPIPE instead, as write does
// otherwise.
ssize_t write_without_sigpipe(int fd, const void* bytes, std::size_t count);

// A log that a setting names: any file the user can append to, a terminal or
// a FIFO with a reader included. Opened once for the whole run; a write never
// waits: a line the file cannot take at once is dropped, and the first drop is
// told on standard error.
class AppendLog {
public:
    AppendLog() = default;
    ~AppendLog();
    AppendLog(const AppendLog&) = delete;
    AppendLog& operator=(const AppendLog&) = delete;

    // False, with the reason in why, when path cannot be opened for appending
    // at once (a FIFO without a reader, a directory, a missing folder). name
    // stands for the log in the drop notice.
    bool open(const std::string& path, const std::string& name, std::string& why);
    bool is_open() const { return fd_ >= 0; }
    void close();

    // Appends line and a line end.
    void write_line(std::string_view line);
    unsigned long dropped_lines() const { return dropped_.load(); }

private:
    int fd_ = -1;
    bool may_raise_sigpipe_ = false;  // a FIFO or socket whose reader can go away
    std::string name_;
    std::atomic<unsigned long> dropped_{0};
};

}  // namespace platform
