#include "platform/dos/dos_file.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/machine/host_file.h"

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

// --- DosFile ---------------------------------------------------------------

DosFile::~DosFile() { close(); }

DosFile::DosFile(DosFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

DosFile& DosFile::operator=(DosFile&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

long DosFile::read(void* buffer, std::size_t count) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd_, bytes + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return done > 0 ? static_cast<long>(done) : -1;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

long DosFile::write(const void* buffer, std::size_t count) {
    ignore_file_size_signal();
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd_, bytes + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // A full disk is a short count, as DOS reports it; other failures
            // are errors unless some bytes already went out.
            if (errno == ENOSPC || errno == EFBIG || done > 0) return static_cast<long>(done);
            return -1;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

long DosFile::seek(long offset, SeekFrom from) {
    int whence = SEEK_SET;
    switch (from) {
    case SeekFrom::start: whence = SEEK_SET; break;
    case SeekFrom::current: whence = SEEK_CUR; break;
    case SeekFrom::end: whence = SEEK_END; break;
    }
    const off_t position = lseek(fd_, static_cast<off_t>(offset), whence);
    return position < 0 ? -1 : static_cast<long>(position);
}

long DosFile::length() const {
    struct stat st {};
    if (fstat(fd_, &st) != 0) return -1;
    return static_cast<long>(st.st_size);
}

bool DosFile::truncate(long new_length) {
    if (new_length < 0) return false;
    ignore_file_size_signal();
    int result;
    do {
        result = ftruncate(fd_, static_cast<off_t>(new_length));
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

bool DosFile::close() {
    if (fd_ < 0) return true;
    // Linux releases the descriptor even when close fails, so never retry.
    const int result = ::close(std::exchange(fd_, -1));
    return result == 0;
}

bool DosFile::lock_as(const std::string& name, LockKind kind) {
    int result;
    do {
        result = flock(fd_, kind == LockKind::shared ? LOCK_SH : LOCK_EX);
    } while (result != 0 && errno == EINTR);
    // Without locks on this file system there is nothing to wait for.
    if (result != 0 && errno != ENOLCK && errno != EOPNOTSUPP && errno != EINVAL) return false;
    const std::string path = dos_resolve(name);
    struct stat opened {};
    struct stat named {};
    return !path.empty() && fstat(fd_, &opened) == 0 && stat(path.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// --- names -----------------------------------------------------------------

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
    const std::string path = dos_resolve(name);
    if (path.empty()) return {};
    // A FIFO, device or directory of that name is a file that cannot be opened;
    // a link to a regular file elsewhere is a library or tone file like any other.
    return DosFile(open_regular_file(path, mode == OpenMode::read ? O_RDONLY : O_RDWR));
}

DosFile dos_create_new(const std::string& name) {
    if (name.empty() || !dos_resolve(name).empty()) return {};
    // O_EXCL fails on any name that is there, a link to nowhere included.
    return DosFile(open_retrying(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666));
}

DosFile dos_create(const std::string& name) {
    if (name.empty()) return {};
    const std::string existing = dos_resolve(name);
    const std::string& path = existing.empty() ? name : existing;
    // Never through a link: one planted under this name would have the
    // truncation hit a file elsewhere. Nor onto a FIFO or device: only a
    // regular file is truncated, after it was opened without waiting.
    DosFile file(open_retrying(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0666));
    struct stat st {};
    if (!file.is_open() || fstat(file.fd_, &st) != 0 || !S_ISREG(st.st_mode)) return {};
    const int status = fcntl(file.fd_, F_GETFL);
    if (status < 0 || fcntl(file.fd_, F_SETFL, status & ~O_NONBLOCK) != 0 || !file.truncate(0)) return {};
    return file;
}

DosFile dos_open_locked(const std::string& name, OpenMode mode, LockKind kind) {
    // Each round trip means another program replaced the file in between;
    // one that does so without end is not waited for.
    constexpr int attempts = 100;
    for (int i = 0; i < attempts; ++i) {
        DosFile file = dos_open(name, mode);
        if (!file || file.lock_as(name, kind)) return file;
    }
    return {};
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

bool dos_set_attributes(const std::string& name, unsigned attributes) {
    const std::string path = dos_resolve(name);
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0) return false;
    mode_t mode = st.st_mode & 07777;
    if ((attributes & attribute_read_only) != 0) mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    else mode |= S_IWUSR;
    return chmod(path.c_str(), mode) == 0;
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

bool DosTextReader::at_end() { return peek() == end_of_text; }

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
