// Another program's lock on a file, held by the test itself: flock locks
// belong to an open file, not to a process, so a second open of the file
// here conflicts with the program under test (or with this process's own
// open of it) just as another program's would.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

namespace test {

class HeldLock {
public:
    enum class Kind { shared, exclusive };
    HeldLock(const std::filesystem::path& path, Kind kind) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        held_ = fd_ >= 0 && flock(fd_, (kind == Kind::shared ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0;
    }
    ~HeldLock() { release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

    bool held() const { return held_; }
    void release() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        held_ = false;
    }

private:
    int fd_;
    bool held_ = false;
};

}  // namespace test
