#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "cli/tool.h"
#include "platform/machine/host_file.h"
#include "platform/machine/termination.h"
#include "store/store.h"

namespace cli {

namespace {

std::string reason() { return std::strerror(errno); }

constexpr const char* standard_output_name = "(standard output)";

}  // namespace

bool is_standard_stream(const std::string& path) { return path == standard_stream; }

std::string input_name(const std::string& path) { return is_standard_stream(path) ? "(standard input)" : path; }

void require_file(const std::string& path, const std::string& what) {
    if (is_standard_stream(path)) throw UsageError(what + " is changed in place: it cannot be \"-\"");
}

int open_input(const std::string& path) {
    std::string why;
    const int fd = platform::open_regular_file(path, O_RDONLY, &why);
    // A FIFO, device or directory is no input: said so, never waited for.
    if (fd < 0) throw Failure(path + ": " + (errno == EINVAL ? why : "cannot open: " + why));
    return fd;
}

void read_file_in_pieces(const std::string& path, const std::function<void(std::span<const uint8_t>)>& take) {
    // Standard input is read as it comes, and stays open: it is not ours.
    const bool standard = is_standard_stream(path);
    const int fd = standard ? STDIN_FILENO : open_input(path);
    auto done = [&] {
        if (!standard) ::close(fd);
    };
    std::vector<uint8_t> piece(64 * 1024);
    for (;;) {
        const ssize_t n = ::read(fd, piece.data(), piece.size());
        if (n > 0) {
            try {
                take({piece.data(), static_cast<std::size_t>(n)});
            } catch (...) {
                done();
                throw;
            }
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            const std::string why = reason();
            done();
            throw Failure(input_name(path) + ": cannot read: " + why);
        }
    }
    done();
}

namespace {

// "L.tmb: 3221225472 bytes: too large (...)"; for standard input, which is
// read no further, the size seen so far: "more than 16777216 bytes".
[[noreturn]] void too_large(const std::string& name, const std::string& size) {
    throw Failure(name + ": " + size + ": too large (" + program + " reads at most " +
                  std::to_string(max_whole_input_bytes / (1024 * 1024)) + " MB of a library or tone file)");
}

}  // namespace

std::vector<uint8_t> read_file(const std::string& path) {
    // A file is measured first; standard input, or a file that grows, is cut
    // off at the first piece past the limit.
    struct stat st {};
    if (!is_standard_stream(path) && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<uintmax_t>(st.st_size) > max_whole_input_bytes)
        too_large(path, std::to_string(st.st_size) + " bytes");
    std::vector<uint8_t> bytes;
    read_file_in_pieces(path, [&](std::span<const uint8_t> piece) {
        if (bytes.size() + piece.size() > max_whole_input_bytes)
            too_large(input_name(path), "more than " + std::to_string(max_whole_input_bytes) + " bytes");
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    });
    return bytes;
}

bool file_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

namespace {

// The file a path names once its symbolic links are followed; the links stay
// and keep pointing at it when it is replaced. A link to nothing names the
// file it would make.
std::string real_file(const std::string& path) {
    namespace fs = std::filesystem;
    constexpr int max_links = 40;  // the kernel's own limit
    fs::path p(path);
    for (int links = 0; links < max_links; ++links) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(p, ec))) return p.string();
        const fs::path target = fs::read_symlink(p, ec);
        if (ec) throw Failure(path + ": cannot follow the link: " + ec.message());
        p = target.is_absolute() ? target : p.parent_path() / target;
    }
    throw Failure(path + ": too many levels of symbolic links");
}

mode_t new_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// "MINE.tmb exists (a library of 18 timbres); --force replaces it"
std::string exists_message(const std::string& path, const std::string& real) {
    const std::string what = file_contents_description(real);
    return path + " exists" + (what.empty() ? "" : " (" + what + ")") + "; --force replaces it";
}

enum class Placing { replacing, new_file };

// The temporary file put where real is named, replacing nothing: false when a
// file is there. renameat2 does it in one step; where the file system does not
// take that, a hard link does, and where it has none either, an empty file
// made with O_EXCL holds the name until the rename replaces it.
bool place_new_file(const std::string& temp, const std::string& real) {
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, real.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
    if (::link(temp.c_str(), real.c_str()) == 0) {
        ::unlink(temp.c_str());
        return true;
    }
    if (errno == EEXIST) return false;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) return false;
    const int held = ::open(real.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (held < 0) return false;
    ::close(held);
    if (std::rename(temp.c_str(), real.c_str()) == 0) return true;
    const int error = errno;
    ::unlink(real.c_str());
    errno = error;
    return false;
}

// The bytes into a temporary file beside real, then renamed over it: real holds
// its old or its new content, never part of either. A signal meanwhile waits
// until the rename is done, so that no temporary file stays behind. A new file
// replaces nothing that appeared in the meantime.
void replace_contents(const std::string& path, const std::string& real, mode_t mode, const OutputPieces& produce,
                      Placing placing) {
    const std::filesystem::path target(real);
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    std::string temp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    const platform::WholeWrite whole;
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) throw Failure(path + ": cannot create a temporary file in " + folder.string() + ": " + reason());
    bool closed = false;
    auto fail = [&](const std::string& what) {
        const std::string why = reason();
        ::close(fd);
        ::unlink(temp.c_str());
        closed = true;
        throw Failure(path + ": " + what + ": " + why);
    };
    // A signal that comes while output of many pieces is made gives it up
    // between two pieces: the temporary file is removed and the signal ends
    // the program, rather than waiting for the rest.
    bool first_piece = true;
    try {
        produce([&](std::span<const uint8_t> bytes) {
            if (!first_piece && platform::signal_waits_for_whole_write())
                throw Failure(path + ": stopped by a signal; nothing was written");
            first_piece = false;
            for (std::size_t done = 0; done < bytes.size();) {
                const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    fail("cannot write");
                }
                done += static_cast<std::size_t>(n);
            }
        });
    } catch (...) {
        // What failed while the bytes were made leaves no temporary file.
        if (!closed) {
            ::close(fd);
            ::unlink(temp.c_str());
        }
        throw;
    }
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) fail("cannot write");
    if (::close(fd) != 0) {
        const std::string why = reason();
        ::unlink(temp.c_str());
        throw Failure(path + ": cannot write: " + why);
    }
    if (placing == Placing::new_file) {
        if (place_new_file(temp, real)) return;
        const int error = errno;
        const std::string why = reason();
        ::unlink(temp.c_str());
        if (error == EEXIST) throw Failure(exists_message(path, real));
        throw Failure(path + ": cannot create: " + why);
    }
    if (std::rename(temp.c_str(), real.c_str()) != 0) {
        const std::string why = reason();
        ::unlink(temp.c_str());
        throw Failure(path + ": cannot replace: " + why);
    }
}

}  // namespace

void write_file_replacing(const std::string& path, std::span<const uint8_t> bytes) {
    write_file_replacing(path, [&](const OutputSink& put) { put(bytes); });
}

void write_file_replacing(const std::string& path, const OutputPieces& produce) {
    const std::string real = real_file(path);
    // The new file keeps the old one's permissions; a new one gets the usual ones.
    struct stat st {};
    mode_t mode = new_file_mode();
    if (::stat(real.c_str(), &st) == 0) {
        // Renaming would replace a file its owner made read-only.
        if (::access(real.c_str(), W_OK) != 0) throw Failure(path + ": cannot write: " + reason());
        mode = st.st_mode & 07777;
    }
    replace_contents(path, real, mode, produce, Placing::replacing);
}

Output output_argument(const Arguments& args, const std::string& wanted) {
    const std::string* path = args.value("-o");
    if (path == nullptr) throw UsageError("the output file (" + wanted + ") is missing");
    return {*path, args.flag("--force")};
}

bool same_regular_file(const std::string& a, int a_standard, const std::string& b, int b_standard) {
    // Every link followed, as opening the name would; "-" is what the stream is.
    auto look = [](const std::string& path, int standard, struct stat& st) {
        return is_standard_stream(path) ? ::fstat(standard, &st) == 0 : ::stat(path.c_str(), &st) == 0;
    };
    struct stat sa {};
    struct stat sb {};
    return look(a, a_standard, sa) && look(b, b_standard, sb) && S_ISREG(sa.st_mode) && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

namespace {

// What -o writes into as it is, rather than replacing it: nothing is lost there.
bool written_into(mode_t mode) { return S_ISFIFO(mode) || S_ISCHR(mode); }

// Into a FIFO or a character device (a terminal, /dev/null), as it is: opened
// without O_CREAT or O_TRUNC, and without waiting for a FIFO's reader. False
// when what is there now is a regular file after all, for the caller to
// replace as one.
bool write_into(const std::string& path, const OutputPieces& produce) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    struct stat st {};
    if (fd < 0) {
        const int error = errno;
        const std::string why = reason();
        if (error == ENXIO && ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
            throw Failure(path + ": a FIFO that no program reads; nothing was written");
        throw Failure(path + ": cannot open: " + why);
    }
    auto fail = [&](const std::string& what) {
        const std::string why = reason();
        ::close(fd);
        throw Failure(path + ": " + what + ": " + why);
    };
    if (::fstat(fd, &st) != 0) fail("cannot open");
    if (S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // The reader is there: from now on the writes wait for it as usual.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) fail("cannot write");
    bool closed = false;
    try {
        produce([&](std::span<const uint8_t> bytes) {
            for (std::size_t done = 0; done < bytes.size();) {
                // A reader that goes away fails the write, said as any other failure.
                const ssize_t n = platform::write_without_sigpipe(fd, bytes.data() + done, bytes.size() - done);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    closed = true;
                    fail("cannot write");
                }
                done += static_cast<std::size_t>(n);
            }
        });
    } catch (...) {
        if (!closed) ::close(fd);
        throw;
    }
    if (::close(fd) != 0) throw Failure(path + ": cannot write: " + reason());
    return true;
}

}  // namespace

void check_output(const Output& out, std::initializer_list<InputFile> inputs) {
    const int output_stream = STDOUT_FILENO;
    for (const InputFile& in : inputs) {
        if (!same_regular_file(out.path, output_stream, in.path, STDIN_FILENO)) continue;
        const std::string out_name = is_standard_stream(out.path) ? standard_output_name : out.path;
        throw UsageError("the output " + out_name + " is " + in.what +
                         (in.path == out.path ? "" : " (" + input_name(in.path) + ")") + "; name another file");
    }
    if (is_standard_stream(out.path)) return;
    struct stat st {};
    // Nothing there (a link to nothing included): a new file is made.
    if (::stat(out.path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) throw Failure(out.path + ": a directory; -o names the file to write");
    if (written_into(st.st_mode)) return;
    if (!S_ISREG(st.st_mode))
        throw Failure(out.path + ": " + platform::file_kind(st.st_mode) + ", which -o does not write into");
    if (!out.force) throw Failure(exists_message(out.path, real_file(out.path)));
}

void write_output(const Output& out, std::span<const uint8_t> bytes) {
    write_output(out, [&](const OutputSink& put) { put(bytes); });
}

void write_output(const Output& out, const OutputPieces& produce) {
    if (!is_standard_stream(out.path)) {
        check_output(out);
        struct stat st {};
        if (::stat(out.path.c_str(), &st) == 0 && written_into(st.st_mode) && write_into(out.path, produce)) return;
        if (out.force) {
            write_file_replacing(out.path, produce);
            return;
        }
        // Whatever stands there by now is not replaced.
        replace_contents(out.path, real_file(out.path), new_file_mode(), produce, Placing::new_file);
        return;
    }
    // Whatever was printed before goes first.
    if (std::fflush(stdout) != 0) throw Failure(std::string(standard_output_name) + ": cannot write: " + reason());
    produce([](std::span<const uint8_t> bytes) {
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw Failure(std::string(standard_output_name) + ": cannot write: " + reason());
            }
            done += static_cast<std::size_t>(n);
        }
    });
}

void say_written(const Arguments& args, const Output& out, const std::string& done) {
    if (!is_standard_stream(out.path)) say_done(args, out.path, done);
}

FileUpdate::FileUpdate(const std::string& path) : path_(path) {
    // Each round means another program replaced the file between our open and
    // our lock; one that does so without end is not waited for.
    constexpr int attempts = 100;
    for (int i = 0; i < attempts; ++i) {
        real_ = real_file(path);
        created_ = false;
        // Opened for writing, as the editor opens it: a file the user may not
        // write is refused here, before anything is done.
        int fd = ::open(real_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            // Made empty to have something to lock; only one program can make it.
            fd = ::open(real_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 && errno == EEXIST) continue;
            created_ = fd >= 0;
        }
        if (fd < 0) throw Failure(path + ": cannot open for writing: " + reason());
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(fd);
            throw Failure(path + ": not a regular file");
        }
        if (!platform::lock_within_limit(fd, platform::LockKind::exclusive, program, path)) {
            const int error = errno;
            const std::string why = reason();
            ::close(fd);
            if (created_) ::unlink(real_.c_str());
            if (error == EWOULDBLOCK)
                throw Failure(path + ": still locked by another program after " +
                              std::to_string(platform::lock_wait_limit.count()) + " s; nothing was written");
            throw Failure(path + ": cannot lock: " + why);
        }
        struct stat named {};
        if (::stat(real_.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
            fd_ = fd;
            return;
        }
        ::close(fd);
    }
    throw Failure(path + ": replaced by another program again and again; nothing was written");
}

FileUpdate::~FileUpdate() {
    // A file made only to be locked is not left behind empty.
    if (created_ && !replaced_) ::unlink(real_.c_str());
    ::close(fd_);
}

std::vector<uint8_t> FileUpdate::read() const {
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && static_cast<uintmax_t>(st.st_size) > max_whole_input_bytes)
        too_large(path_, std::to_string(st.st_size) + " bytes");
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd_, chunk, sizeof chunk, at);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw Failure(path_ + ": cannot read: " + reason());
        }
        if (n == 0) return bytes;
        if (bytes.size() + static_cast<std::size_t>(n) > max_whole_input_bytes)
            too_large(path_, "more than " + std::to_string(max_whole_input_bytes) + " bytes");
        bytes.insert(bytes.end(), chunk, chunk + n);
        at += n;
    }
}

void FileUpdate::replace(std::span<const uint8_t> bytes) {
    // What the file held: the locked descriptor still reads it after the
    // rename. A file made only to be locked held nothing of its own.
    std::optional<std::vector<uint8_t>> before;
    if (!created_ && store::recording_store(program)) before = read();
    // Begun before the rename and committed after it: no other program's
    // version of this file can fall in between. A signal waits for both.
    const platform::WholeWrite whole;
    store::Recording recording(program, real_, before, bytes, command_line());
    replace_unrecorded(bytes);
    recording.commit();
}

void FileUpdate::replace_unrecorded(std::span<const uint8_t> bytes) {
    struct stat st {};
    const mode_t mode = ::fstat(fd_, &st) == 0 ? st.st_mode & 07777 : new_file_mode();
    replace_contents(
        path_, real_, mode, [&](const OutputSink& put) { put(bytes); }, Placing::replacing);
    replaced_ = true;
}

void write_library_output(const Output& out, std::span<const uint8_t> bytes) {
    if (is_standard_stream(out.path)) {
        write_output(out, bytes);
        return;
    }
    // A FIFO or a device keeps nothing to have back; a file replaced with
    // --force is recorded with what it held.
    struct stat st {};
    const bool there = ::stat(out.path.c_str(), &st) == 0;
    if (there && written_into(st.st_mode)) {
        write_output(out, bytes);
        return;
    }
    std::optional<std::vector<uint8_t>> before;
    if (there && S_ISREG(st.st_mode) && out.force) {
        try {
            before = read_file(out.path);
        } catch (const Failure&) {
            // Too large or unreadable: the write says what is wrong.
        }
    }
    const platform::WholeWrite whole;
    store::Recording recording(program, real_file(out.path), before, bytes, command_line());
    write_output(out, bytes);
    recording.commit();
}

namespace {
std::string& command_text() {
    static std::string text;
    return text;
}
}  // namespace

void set_command_line(std::span<const std::string> args) {
    std::string text;
    for (const std::string& a : args) {
        if (!text.empty()) text += ' ';
        text += a.find_first_of(" \t\"'") == std::string::npos && !a.empty() ? a : json_string(a);
    }
    command_text() = text;
}

const std::string& command_line() { return command_text(); }

}  // namespace cli
