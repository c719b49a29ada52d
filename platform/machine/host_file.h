// Files on the host that the user names: data files, a setting's path, a
// command's argument. Opening one never waits (a FIFO without a writer or a
// reader would), and only a regular file is taken as a data file.
#pragma once

#include <sys/types.h>

#include <atomic>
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
