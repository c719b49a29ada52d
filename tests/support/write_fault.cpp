// Preloaded into a program under test (LD_PRELOAD, see write_fault.h): a fault
// at the N-th write(2) or pwrite(2) to a file whose path holds a given text,
// so that a test can land a signal or a failed write exactly between two
// writes of the program, which no timing from outside could do. Such a file is
// never mapped (mmap fails with ENODEV, as on a file system without it), so
// that the file services write it by system call, each write one to count.
//
//   WRITE_FAULT_FILE=text   the files meant: their path (/proc/self/fd) holds text
//   WRITE_FAULT_AT=N        the N-th write to such a file, counted from 1
//   WRITE_FAULT_SIGNAL=S    that write is done, then signal S goes to the
//                           process, as kill(1) from another program would send it
//   WRITE_FAULT_ERRNO=E     that write and every later one to such a file fail
//                           with errno E, writing nothing
#include <dlfcn.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Fault {
    const char* file = nullptr;
    long at = 0;
    int signal = 0;
    int error = 0;
};

int number(const char* name) {
    const char* text = std::getenv(name);
    return text ? std::atoi(text) : 0;
}

const Fault& fault() {
    static const Fault f = [] {
        Fault made;
        made.file = std::getenv("WRITE_FAULT_FILE");
        made.at = number("WRITE_FAULT_AT");
        made.signal = number("WRITE_FAULT_SIGNAL");
        made.error = number("WRITE_FAULT_ERRNO");
        return made;
    }();
    return f;
}

bool is_meant(int fd, const char* text) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) return false;
    path[n] = '\0';
    return std::strstr(path, text) != nullptr;
}

std::atomic<long> writes_seen{0};

// Counts a write to a meant file: whether it fails, and whether the signal
// follows it.
enum class Turn { pass, fail, signal_after };

Turn turn_of(int fd) {
    const Fault& f = fault();
    if (!f.file || f.at <= 0 || !is_meant(fd, f.file)) return Turn::pass;
    const long n = ++writes_seen;
    if (f.error != 0 && n >= f.at) return Turn::fail;
    return f.signal != 0 && n == f.at ? Turn::signal_after : Turn::pass;
}

template <typename Call>
ssize_t faulted(int fd, Call real) {
    const Turn turn = turn_of(fd);
    if (turn == Turn::fail) {
        errno = fault().error;
        return -1;
    }
    const ssize_t result = real();
    if (turn == Turn::signal_after) kill(getpid(), fault().signal);
    return result;
}

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
    static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    return faulted(fd, [&] { return real(fd, buffer, count); });
}

extern "C" ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    static const auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    return faulted(fd, [&] { return real(fd, buffer, count, offset); });
}

extern "C" ssize_t pwrite64(int fd, const void* buffer, size_t count, off64_t offset) {
    static const auto real = next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    return faulted(fd, [&] { return real(fd, buffer, count, offset); });
}

namespace {

// A map of no file is let through without a look at the settings.
bool refused_map(int fd, int flags) {
    if ((flags & MAP_ANONYMOUS) != 0 || fd < 0) return false;
    const Fault& f = fault();
    return f.file && f.at > 0 && is_meant(fd, f.file);
}

using Map = void* (*)(void*, size_t, int, int, int, off_t);
using Map64 = void* (*)(void*, size_t, int, int, int, off64_t);
Map next_mmap = nullptr;
Map64 next_mmap64 = nullptr;

// The sanitizers' runtime maps memory while it starts, before dlsym may be
// called: until this constructor ran, a map goes straight to the system.
[[gnu::constructor]] void find_the_maps() {
    fault();
    next_mmap = next<Map>("mmap");
    next_mmap64 = next<Map64>("mmap64");
}

void* direct_map(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
    return reinterpret_cast<void*>(syscall(SYS_mmap, address, length, protection, flags, fd, offset));
}

}  // namespace

extern "C" void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
    if (next_mmap == nullptr) return direct_map(address, length, protection, flags, fd, offset);
    if (refused_map(fd, flags)) {
        errno = ENODEV;
        return MAP_FAILED;
    }
    return next_mmap(address, length, protection, flags, fd, offset);
}

extern "C" void* mmap64(void* address, size_t length, int protection, int flags, int fd, off64_t offset) {
    if (next_mmap64 == nullptr) return direct_map(address, length, protection, flags, fd, offset);
    if (refused_map(fd, flags)) {
        errno = ENODEV;
        return MAP_FAILED;
    }
    return next_mmap64(address, length, protection, flags, fd, offset);
}
