#include "platform/dos/dos_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <utility>

#include <dirent.h>
#include <pthread.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/machine/host_file.h"
#include "platform/machine/machine.h"

namespace platform {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size(); ++i) {
        if (b[i] == '\0' || ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return b[i] == '\0';
}

bool entry_exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

int open_retrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool rename_no_replace(const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
    int result = renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
#else
    constexpr unsigned rename_noreplace_flag = 1;
    int result = static_cast<int>(syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, rename_noreplace_flag));
#endif
    if (result == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without the flag: a new link fails on an existing name too.
    if (link(from, to) != 0) return false;
    if (unlink(from) != 0) {
        unlink(to);
        return false;
    }
    return true;
}

// '*' any run of characters, '?' exactly one; letters without case.
bool glob_match(const std::string& pattern, const std::string& text) {
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::string::npos;
    std::size_t star_text = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_text = t;
        } else if (p < pattern.size() && (pattern[p] == '?' || ascii_lower(pattern[p]) == ascii_lower(text[t]))) {
            ++p;
            ++t;
        } else if (star != std::string::npos) {
            p = star + 1;
            t = ++star_text;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::pair<std::string, std::string> split_extension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return {name, std::string()};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

constexpr std::size_t max_text_size = std::size_t{4} << 20;
constexpr int end_of_text = -1;
constexpr unsigned char ctrl_z = 0x1A;

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

// --- buffers ---------------------------------------------------------------

namespace {

struct AtomicCallCounts {
    std::atomic<long> reads{0}, writes{0}, maps{0}, status{0};
};
AtomicCallCounts call_counts;

void tally(std::atomic<long>& calls) { calls.fetch_add(1, std::memory_order_relaxed); }

// Every truncation by a handle of this process: another handle of the same
// file may know a length that is now too long, and must learn it again.
std::atomic<unsigned> truncations{0};

constexpr std::size_t smallest_view = std::size_t{64} << 10;
// Larger files are read and written by system call: no library or tone file
// comes near, and the address space stays free.
constexpr std::size_t largest_view = std::size_t{1} << 30;

long file_size_limit() {
    rlimit limit{};
    tally(call_counts.status);
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur > static_cast<rlim_t>(std::numeric_limits<long>::max()))
        return std::numeric_limits<long>::max();
    return static_cast<long>(limit.rlim_cur);
}

// A copy to or from a view under way on this thread: a SIGBUS inside [low,
// high) means that the file no longer has the block (another program cut it
// short) or that the disk had no room for it, and ends the copy as failed.
struct GuardedCopy {
    const unsigned char* low;
    const unsigned char* high;
    sigjmp_buf* resume;
};
thread_local GuardedCopy* guarded_copy = nullptr;
struct sigaction host_bus_action {};

void on_bus_error(int signal, siginfo_t* info, void* context) {
    const GuardedCopy* copy = guarded_copy;
    const auto* at = static_cast<const unsigned char*>(info->si_addr);
    if (copy != nullptr && at >= copy->low && at < copy->high) {
        // The jump does not restore the mask (that would cost a system call
        // on every copy), and a sanitizer's handler may have SIGBUS blocked.
        sigset_t bus;
        sigemptyset(&bus);
        sigaddset(&bus, SIGBUS);
        pthread_sigmask(SIG_UNBLOCK, &bus, nullptr);
        siglongjmp(*copy->resume, 1);
    }
    // Not ours: as the host had it.
    if ((host_bus_action.sa_flags & SA_SIGINFO) != 0) {
        if (host_bus_action.sa_sigaction != nullptr) host_bus_action.sa_sigaction(signal, info, context);
        return;
    }
    if (host_bus_action.sa_handler == SIG_IGN && info->si_code <= 0) return;  // sent by a program, ignored
    if (host_bus_action.sa_handler != SIG_DFL && host_bus_action.sa_handler != SIG_IGN) {
        host_bus_action.sa_handler(signal);
        return;
    }
    struct sigaction fatal {};
    fatal.sa_handler = SIG_DFL;
    sigemptyset(&fatal.sa_mask);
    sigaction(SIGBUS, &fatal, nullptr);
    raise(SIGBUS);
}

// Installed with the first view rather than at start-up, like the file-size
// signal.
bool guard_views() {
    static const bool installed = [] {
        struct sigaction guard {};
        guard.sa_sigaction = on_bus_error;
        guard.sa_flags = SA_SIGINFO;
        sigemptyset(&guard.sa_mask);
        return sigaction(SIGBUS, &guard, &host_bus_action) == 0;
    }();
    return installed;
}

// False when a SIGBUS ended the copy; the bytes are then partly copied.
[[gnu::noinline]] bool copy_guarded(void* to, const void* from, std::size_t count, const unsigned char* low,
                                    const unsigned char* high) {
    sigjmp_buf resume;
    GuardedCopy copy{low, high, &resume};
    if (sigsetjmp(resume, 0) != 0) {
        guarded_copy = nullptr;
        return false;
    }
    guarded_copy = &copy;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(to, from, count);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    guarded_copy = nullptr;
    return true;
}

}  // namespace

FileCallCounts file_call_counts() {
    constexpr auto relaxed = std::memory_order_relaxed;
    return {call_counts.reads.load(relaxed), call_counts.writes.load(relaxed), call_counts.maps.load(relaxed),
            call_counts.status.load(relaxed)};
}

// --- DosFile ---------------------------------------------------------------

DosFile::~DosFile() { close(); }

DosFile::DosFile(DosFile&& other) noexcept { *this = std::move(other); }

DosFile& DosFile::operator=(DosFile&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        writable_ = std::exchange(other.writable_, false);
        position_ = std::exchange(other.position_, 0);
        length_ = std::exchange(other.length_, -1);
        length_epoch_ = other.length_epoch_;
        size_limit_ = other.size_limit_;
        view_ = std::exchange(other.view_, nullptr);
        view_size_ = std::exchange(other.view_size_, 0);
        view_refused_ = std::exchange(other.view_refused_, false);
        direct_calls_ = std::exchange(other.direct_calls_, 0);
    }
    return *this;
}

bool DosFile::knows_length() const {
    return length_ >= 0 && length_epoch_ == truncations.load(std::memory_order_acquire);
}

// epoch: the count of truncations before the length was asked, so that one
// made meanwhile makes the answer old at once.
void DosFile::note_length(long length, unsigned epoch) const {
    length_epoch_ = epoch;
    length_ = length;
    size_limit_ = file_size_limit();
}

long DosFile::learn_length() const {
    const unsigned epoch = truncations.load(std::memory_order_acquire);
    struct stat st {};
    tally(call_counts.status);
    if (fd_ < 0 || fstat(fd_, &st) != 0) {
        length_ = -1;
        return -1;
    }
    note_length(static_cast<long>(st.st_size), epoch);
    return length_;
}

// A handle maps its file from its fourth read or write on: a file read once
// or twice (a tone's name, a timbre) costs less by system call than mapped.
bool DosFile::wants_view() {
    constexpr int calls_before_view = 3;
    if (view_ != nullptr || direct_calls_ >= calls_before_view) return true;
    ++direct_calls_;
    return false;
}

// Whether the view holds the bytes up to end, mapping the file again when it
// has grown past the view.
bool DosFile::view_covers(long end) {
    const auto wanted = static_cast<std::size_t>(end);
    if (view_ != nullptr && wanted <= view_size_) return true;
    // Room for the whole file as this handle knows it, and for some growth.
    const std::size_t needed = std::max(wanted, static_cast<std::size_t>(std::max(length_, 0L)));
    if (view_refused_ || needed > largest_view) return false;
    drop_view();
    std::size_t size = smallest_view;
    while (size < needed) size *= 2;
    if (!guard_views()) {
        view_refused_ = true;
        return false;
    }
    tally(call_counts.maps);
    void* view = mmap(nullptr, size, PROT_READ | (writable_ ? PROT_WRITE : 0), MAP_SHARED, fd_, 0);
    if (view == MAP_FAILED) {
        view_refused_ = true;
        return false;
    }
    view_ = static_cast<unsigned char*>(view);
    view_size_ = size;
    return true;
}

void DosFile::drop_view() {
    if (view_ == nullptr) return;
    tally(call_counts.maps);
    munmap(view_, view_size_);
    view_ = nullptr;
    view_size_ = 0;
}

// A copy met a block that is gone: the file is shorter than this handle
// thought. Its length is asked again, and the view made again when needed.
void DosFile::lost_view() {
    drop_view();
    length_ = -1;
}

long DosFile::read(void* buffer, std::size_t count) {
    if (count == 0) return 0;
    if (fd_ < 0) return -1;
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    if (wants_view() && (knows_length() || learn_length() >= 0) && position_ < length_) {
        const std::size_t inside = std::min(count, static_cast<std::size_t>(length_ - position_));
        const long end = position_ + static_cast<long>(inside);
        if (view_covers(end)) {
            if (copy_guarded(bytes, view_ + position_, inside, view_, view_ + view_size_)) done = inside;
            else lost_view();
        }
    }
    // Past the length this handle knows, or without a view: the system's
    // answer, so that bytes another program appended are read as before.
    while (done < count) {
        tally(call_counts.reads);
        const ssize_t n =
            ::pread(fd_, bytes + done, count - done, static_cast<off_t>(position_ + static_cast<long>(done)));
        if (n < 0) {
            if (errno == EINTR) continue;
            if (done == 0) return -1;
            break;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    position_ += static_cast<long>(done);
    // Bytes up to here are in the file; a read or write of none says nothing.
    if (done > 0 && knows_length() && position_ > length_) length_ = position_;
    return static_cast<long>(done);
}

long DosFile::write(const void* buffer, std::size_t count) {
    ignore_file_size_signal();
    if (count == 0) return 0;
    if (fd_ < 0) return -1;
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    // Over bytes the file has, inside the file-size limit: straight into the
    // pages. Anything else is the system's to refuse or to take.
    long end = 0;
    if (writable_ && count <= largest_view && !__builtin_add_overflow(position_, static_cast<long>(count), &end) &&
        wants_view() && (knows_length() || learn_length() >= 0)) {
        if (end <= length_ && end <= size_limit_ && view_covers(end)) {
            if (copy_guarded(view_ + position_, bytes, count, view_, view_ + view_size_)) {
                position_ = end;
                return static_cast<long>(count);
            }
            lost_view();
        }
    }
    std::size_t done = 0;
    while (done < count) {
        tally(call_counts.writes);
        const ssize_t n =
            ::pwrite(fd_, bytes + done, count - done, static_cast<off_t>(position_ + static_cast<long>(done)));
        if (n < 0) {
            if (errno == EINTR) continue;
            // A full disk is a short count, as DOS reports it; other failures
            // are errors unless some bytes already went out.
            if (errno == ENOSPC || errno == EFBIG || done > 0) break;
            return -1;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    position_ += static_cast<long>(done);
    // Bytes up to here are in the file; a read or write of none says nothing.
    if (done > 0 && knows_length() && position_ > length_) length_ = position_;
    return static_cast<long>(done);
}

long DosFile::seek(long offset, SeekFrom from) {
    if (fd_ < 0) return -1;
    long base = 0;
    switch (from) {
    case SeekFrom::start: base = 0; break;
    case SeekFrom::current: base = position_; break;
    case SeekFrom::end: base = learn_length(); break;
    }
    long position = 0;
    if (base < 0 || __builtin_add_overflow(base, offset, &position) || position < 0) {
        errno = EINVAL;
        return -1;
    }
    position_ = position;
    return position;
}

long DosFile::length() const { return learn_length(); }

bool DosFile::truncate(long new_length) {
    if (new_length < 0) return false;
    ignore_file_size_signal();
    const unsigned epoch = truncations.fetch_add(1, std::memory_order_acq_rel) + 1;
    int result;
    do {
        result = ftruncate(fd_, static_cast<off_t>(new_length));
    } while (result != 0 && errno == EINTR);
    if (result == 0) note_length(new_length, epoch);
    else length_ = -1;
    return result == 0;
}

bool DosFile::close() {
    drop_view();
    length_ = -1;
    position_ = 0;
    view_refused_ = false;
    direct_calls_ = 0;
    if (fd_ < 0) return true;
    // Linux releases the descriptor even when close fails, so never retry.
    const int result = ::close(std::exchange(fd_, -1));
    return result == 0;
}

bool DosFile::lock_as(const std::string& name, LockKind kind) {
    if (!lock_within_limit(fd_, kind, second_folders().program, shown(name))) return false;
    // The file the name gives to an open of this handle's kind.
    const std::string path = writable_ ? dos_resolve(name) : dos_locate(name);
    struct stat opened {};
    struct stat named {};
    const unsigned epoch = truncations.load(std::memory_order_acquire);
    tally(call_counts.status);
    if (fstat(fd_, &opened) != 0) return false;
    // Whatever another program did to the file before the lock, its length
    // is learned under it.
    note_length(static_cast<long>(opened.st_size), epoch);
    if (!path.empty() && stat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
        opened.st_ino == named.st_ino)
        return true;
    errno = ESTALE;
    return false;
}

// --- names -----------------------------------------------------------------

namespace {

// Set by the start-up before the program runs, read only afterwards.
SecondFolders second_folder_setting;

// The second folder's file of that name, in any letter case; "" when there is
// none or name would reach outside the folder.
std::string in_second_folder(const std::string& name) {
    const std::string& folder = second_folder_setting.files;
    if (folder.empty() || name.empty() || !in_current_directory(name)) return {};
    return dos_resolve(folder + "/" + name);
}

bool write_all(int fd, const unsigned char* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t n = ::write(fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

bool copy_bytes(int from, int to) {
    unsigned char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (!write_all(to, buffer, static_cast<std::size_t>(n))) return false;
    }
}

// Copies source into the current directory as leaf: written whole beside its
// name, then linked in without replacing anything. True when leaf is there
// now, this copy or one another program made meanwhile; a copy that cannot
// be made whole leaves nothing behind.
bool copy_here(const std::string& source, const std::string& leaf) {
    const int in = open_regular_file(source, O_RDONLY);
    if (in < 0) return false;
    ignore_file_size_signal();
    std::string temporary;
    int out = -1;
    constexpr int attempts = 100;
    for (int attempt = 0; out < 0 && attempt < attempts; ++attempt) {
        temporary = leaf + "." + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".tmp";
        out = open_retrying(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
        if (out < 0 && errno != EEXIST) break;
    }
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool whole = copy_bytes(in, out);
    whole = ::close(out) == 0 && whole;
    ::close(in);
    if (whole && rename_no_replace(temporary.c_str(), leaf.c_str())) return true;
    const bool made_meanwhile = whole && errno == EEXIST;
    unlink(temporary.c_str());
    return made_meanwhile;
}

// The file a write of name opens, when the current directory has none of
// that name: a copy of the second folder's, made here first; "" when there
// is nothing to copy or no copy could be made.
std::string copied_here(const std::string& name) {
    const std::string source = in_second_folder(name);
    if (source.empty() || !copy_here(source, source.substr(source.rfind('/') + 1))) return {};
    return dos_resolve(name);
}

}  // namespace

void set_second_folders(const SecondFolders& folders) { second_folder_setting = folders; }

const SecondFolders& second_folders() { return second_folder_setting; }

std::string dos_locate(const std::string& name) {
    std::string here = dos_resolve(name);
    return here.empty() ? in_second_folder(name) : here;
}

void report_missing_file(const std::string& name) {
    const SecondFolders& folders = second_folder_setting;
    if (folders.files.empty() || name.empty() || !in_current_directory(name) || !dos_locate(name).empty()) return;
    report_in_neither(name, folders.files);
}

void report_in_neither(const std::string& name, const std::string& folder) {
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    std::fprintf(stderr, "%s: %s is neither in the current folder (%s) nor in %s\n",
                 second_folder_setting.program.c_str(), shown(name).c_str(),
                 error ? "unknown" : shown(here.string()).c_str(), shown(folder).c_str());
}

std::string dos_resolve(const std::string& name) {
    if (name.empty()) return {};
    if (entry_exists(name)) return name;

    const std::size_t slash = name.rfind('/');
    const std::string directory = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
    const std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);
    if (leaf.empty()) return {};

    DirHandle dir(opendir(directory.empty() ? "." : directory.c_str()));
    if (!dir) return {};
    while (const dirent* entry = readdir(dir.get())) {
        if (equal_ignoring_case(leaf, entry->d_name)) return directory + entry->d_name;
    }
    return {};
}

bool dos_exists(const std::string& name) { return !dos_resolve(name).empty(); }

DosFile dos_open(const std::string& name, OpenMode mode) {
    std::string path = mode == OpenMode::read ? dos_locate(name) : dos_resolve(name);
    if (path.empty() && mode == OpenMode::read_write) path = copied_here(name);
    if (path.empty()) return {};
    // A FIFO, device or directory of that name is a file that cannot be opened;
    // a link to a regular file elsewhere is a library or tone file like any other.
    return DosFile(open_regular_file(path, mode == OpenMode::read ? O_RDONLY : O_RDWR), mode);
}

DosFile dos_create_new(const std::string& name) {
    if (name.empty() || !dos_resolve(name).empty()) return {};
    // O_EXCL fails on any name that is there, a link to nowhere included.
    return DosFile(open_retrying(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666), OpenMode::read_write);
}

DosFile dos_create(const std::string& name) {
    if (name.empty()) return {};
    const std::string existing = dos_resolve(name);
    const std::string& path = existing.empty() ? name : existing;
    // Never through a link: one planted under this name would have the
    // truncation hit a file elsewhere. Nor onto a FIFO or device: only a
    // regular file is truncated, after it was opened without waiting.
    DosFile file(open_retrying(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0666),
                 OpenMode::read_write);
    struct stat st {};
    if (!file.is_open() || fstat(file.fd_, &st) != 0 || !S_ISREG(st.st_mode)) return {};
    const int status = fcntl(file.fd_, F_GETFL);
    if (status < 0 || fcntl(file.fd_, F_SETFL, status & ~O_NONBLOCK) != 0 || !file.truncate(0)) return {};
    return file;
}

namespace {

// open, then lock_as, until the lock is on the file the name gives. Each round
// trip means another program replaced the file in between; one that does so
// without end is not waited for, nor one that holds its lock.
template <typename Open>
DosFile opened_locked(const std::string& name, LockKind kind, Open open) {
    constexpr int attempts = 100;
    for (int i = 0; i < attempts; ++i) {
        DosFile file = open();
        if (!file || file.lock_as(name, kind)) return file;
        if (errno != ESTALE) return {};
    }
    return {};
}

}  // namespace

DosFile dos_open_locked(const std::string& name, OpenMode mode, LockKind kind) {
    return opened_locked(name, kind, [&] { return dos_open(name, mode); });
}

DosFile dos_create_locked(const std::string& name, LockKind kind) {
    return opened_locked(name, kind, [&] { return dos_create(name); });
}

bool dos_rename(const std::string& from, const std::string& to) {
    const std::string source = dos_resolve(from);
    if (source.empty() || to.empty() || !dos_resolve(to).empty()) return false;
    return rename_no_replace(source.c_str(), to.c_str());
}

bool dos_replace(const std::string& from, const std::string& to) {
    const std::string source = dos_resolve(from);
    const std::string existing = dos_resolve(to);
    if (source.empty() || to.empty()) return false;
    return std::rename(source.c_str(), existing.empty() ? to.c_str() : existing.c_str()) == 0;
}

bool dos_remove(const std::string& name) {
    const std::string path = dos_resolve(name);
    return !path.empty() && unlink(path.c_str()) == 0;
}

// --- searching -------------------------------------------------------------

bool dos_wildcard_match(const std::string& pattern, const std::string& name) {
    const auto [pattern_base, pattern_extension] = split_extension(pattern);
    const auto [name_base, name_extension] = split_extension(name);
    return glob_match(pattern_base, name_base) && glob_match(pattern_extension, name_extension);
}

std::vector<std::string> dos_find(const std::string& pattern) {
    std::vector<std::string> names;
    DirHandle dir(opendir("."));
    if (!dir) return names;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string entry_name = entry->d_name;
        if (!dos_wildcard_match(pattern, entry_name)) continue;
        struct stat st {};
        if (fstatat(dirfd(dir.get()), entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode)) names.push_back(entry_name);
    }
    return names;
}

// --- DosTextReader ---------------------------------------------------------

DosTextReader::DosTextReader(DosFile file) : file_(std::move(file)) {
    if (!file_.is_open()) return;
    constexpr std::size_t chunk = 64 * 1024;
    std::size_t used = 0;
    while (used < max_text_size) {
        buffer_.resize(std::min(used + chunk, max_text_size));
        const long n = file_.read(buffer_.data() + used, buffer_.size() - used);
        if (n <= 0) break;
        used += static_cast<std::size_t>(n);
    }
    buffer_.resize(used);
}

int DosTextReader::peek() {
    if (ended_ || pos_ >= buffer_.size()) return end_of_text;
    const unsigned char c = buffer_[pos_];
    if (c == ctrl_z) return end_of_text;
    if (c == '\r' && pos_ + 1 < buffer_.size() && buffer_[pos_ + 1] == '\n') return '\n';
    return c;
}

int DosTextReader::next() {
    const int c = peek();
    if (c == end_of_text) {
        ended_ = true;
        return c;
    }
    pos_ += buffer_[pos_] == '\r' && c == '\n' ? 2 : 1;
    return c;
}

bool DosTextReader::read_word(std::string& word, std::size_t max_chars) {
    word.clear();
    if (max_chars == 0) return false;
    while (is_space(peek())) next();
    while (word.size() < max_chars) {
        const int c = peek();
        if (c == end_of_text || is_space(c)) break;
        word.push_back(static_cast<char>(next()));
    }
    return !word.empty();
}

bool DosTextReader::read_line(std::string& line, std::size_t max_chars) {
    line.clear();
    while (line.size() < max_chars) {
        const int c = next();
        if (c == end_of_text) break;
        line.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    return !line.empty();
}

}  // namespace platform
