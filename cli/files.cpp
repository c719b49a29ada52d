#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "cli/tool.h"
#include "platform/host_file.h"

namespace cli {

namespace {

std::string reason() { return std::strerror(errno); }

}  // namespace

int open_input(const std::string& path) {
    std::string why;
    const int fd = platform::open_regular_file(path, O_RDONLY, &why);
    // A FIFO, device or directory is no input: said so, never waited for.
    if (fd < 0) throw Failure(path + ": " + (errno == EINVAL ? why : "cannot open: " + why));
    return fd;
}

void read_file_in_pieces(const std::string& path, const std::function<void(std::span<const uint8_t>)>& take) {
    const int fd = open_input(path);
    std::vector<uint8_t> piece(64 * 1024);
    for (;;) {
        const ssize_t n = ::read(fd, piece.data(), piece.size());
        if (n > 0) {
            try {
                take({piece.data(), static_cast<std::size_t>(n)});
            } catch (...) {
                ::close(fd);
                throw;
            }
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            const std::string why = reason();
            ::close(fd);
            throw Failure(path + ": cannot read: " + why);
        }
    }
    ::close(fd);
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::vector<uint8_t> bytes;
    read_file_in_pieces(path, [&](std::span<const uint8_t> piece) { bytes.insert(bytes.end(), piece.begin(), piece.end()); });
    return bytes;
}

bool file_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

void write_file_replacing(const std::string& path, std::span<const uint8_t> bytes) {
    const std::filesystem::path target(path);
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    std::string temp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) throw Failure(path + ": cannot create a temporary file in " + folder.string() + ": " + reason());

    // The new file keeps the old one's permissions; a new one gets the usual ones.
    struct stat st {};
    mode_t mode = 0666;
    if (::stat(path.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }
    auto fail = [&](const std::string& what) {
        const std::string why = reason();
        ::close(fd);
        ::unlink(temp.c_str());
        throw Failure(path + ": " + what + ": " + why);
    };
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("cannot write");
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) fail("cannot write");
    if (::close(fd) != 0) {
        const std::string why = reason();
        ::unlink(temp.c_str());
        throw Failure(path + ": cannot write: " + why);
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        const std::string why = reason();
        ::unlink(temp.c_str());
        throw Failure(path + ": cannot replace: " + why);
    }
}

}  // namespace cli
