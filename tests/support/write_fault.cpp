// Preloaded into a program under test (LD_PRELOAD, see write_fault.h): a fault
// at the N-th write(2) to a file whose path holds a given text, so that a test
// can land a signal or a failed write exactly between two writes of the
// program, which no timing from outside could do.
//
//   WRITE_FAULT_FILE=text   the files meant: their path (/proc/self/fd) holds text
//   WRITE_FAULT_AT=N        the N-th write to such a file, counted from 1
//   WRITE_FAULT_SIGNAL=S    that write is done, then signal S goes to the
//                           process, as kill(1) from another program would send it
//   WRITE_FAULT_ERRNO=E     that write and every later one to such a file fail
//                           with errno E, writing nothing
#include <dlfcn.h>
#include <signal.h>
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

}  // namespace

extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
    using Write = ssize_t (*)(int, const void*, size_t);
    static const auto real = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
    const Fault& f = fault();
    if (!f.file || f.at <= 0 || !is_meant(fd, f.file)) return real(fd, buffer, count);
    const long n = ++writes_seen;
    if (f.error != 0 && n >= f.at) {
        errno = f.error;
        return -1;
    }
    const ssize_t result = real(fd, buffer, count);
    if (f.signal != 0 && n == f.at) kill(getpid(), f.signal);
    return result;
}
