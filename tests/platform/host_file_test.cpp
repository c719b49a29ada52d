// The logs the settings name: any file that can be appended to, opened and
// written without ever waiting; and data files taken only when regular.
#include "platform/machine/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/deadline.h"
#include "tests/support/harness.h"
#include "tests/support/held_lock.h"
#include "tests/support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;
using platform::AppendLog;

// The read end of a FIFO, taken without waiting for a writer.
class FifoReader {
public:
    explicit FifoReader(const char* path) : fd_(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}
    ~FifoReader() { stop(); }
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;
    bool is_open() const { return fd_ >= 0; }
    std::string take() {
        std::string text;
        char buffer[4096];
        ssize_t n;
        while ((n = read(fd_, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }
    void stop() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

struct RefusedLog {
    const char* what;
    void (*plant)();
    const char* path;
    const char* why;
};

TEST(AppendLog, APathThatCannotTakeLinesAtOnceIsRefusedAtOnce) {
    const test::Deadline deadline;
    const RefusedLog cases[] = {
        {"a FIFO without a reader", [] { mkfifo("log", 0666); }, "log", "a FIFO without a reader"},
        {"a directory", [] { fs::create_directory("log"); }, "log", "Is a directory"},
        {"a missing folder", [] {}, "missing/log", "No such file or directory"},
    };
    for (const RefusedLog& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScratchDirectory scratch;
        c.plant();
        AppendLog log;
        std::string why;
        EXPECT_FALSE(log.open(c.path, "QDL55_MIDI_LOG", why));
        EXPECT_EQ(why, c.why);
        EXPECT_FALSE(log.is_open());
        EXPECT_FALSE(fs::exists("missing"));
    }
}

TEST(AppendLog, AFileKeepsWhatItHeldAndADeviceTakesLines) {
    test::ScratchDirectory scratch;
    { std::ofstream("log") << "earlier run\n"; }
    for (const char* path : {"log", "/dev/null"}) {
        SCOPED_TRACE(path);
        AppendLog log;
        std::string why;
        ASSERT_TRUE(log.open(path, "QDL55_SOUND_LOG", why)) << why;
        log.write_line("3000 Hz 500 ms");
        log.write_line("1000 Hz 300 ms");
        EXPECT_EQ(log.dropped_lines(), 0U);
    }
    EXPECT_EQ(test::file_bytes("log"), "earlier run\n3000 Hz 500 ms\n1000 Hz 300 ms\n");
}

// Watching MIDI live through a FIFO: lines reach the reader; a reader that
// stops reading, or goes away, costs lines, never the program's progress and
// never its life (SIGPIPE).
TEST(AppendLog, AFifoWithAReaderGetsLinesAndASlowOrGoneReaderCostsOnlyLines) {
    const test::Deadline deadline;
    test::ScratchDirectory scratch;
    ASSERT_EQ(mkfifo("live", 0666), 0);
    FifoReader reader("live");
    ASSERT_TRUE(reader.is_open());
    AppendLog log;
    std::string why;
    ASSERT_TRUE(log.open("live", "QDL55_MIDI_LOG=live", why)) << why;

    log.write_line("12 out F0 41 10 2B 11 10 10 00 00 00 32 7E F7");
    EXPECT_EQ(reader.take(), "12 out F0 41 10 2B 11 10 10 00 00 00 32 7E F7\n");

    // A pipe holds some tens of kilobytes; far more than that is written.
    const std::string line(200, 'x');
    int written = 0;
    while (log.dropped_lines() == 0 && written < 100000) {
        log.write_line(line);
        ++written;
    }
    EXPECT_GT(log.dropped_lines(), 0U) << "all " << written << " lines went into a pipe nobody reads";
    const std::string taken = reader.take();
    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(taken.size() % (line.size() + 1), 0U) << "a line was cut";

    reader.stop();
    const unsigned long before = log.dropped_lines();
    log.write_line(line);
    EXPECT_EQ(log.dropped_lines(), before + 1);
}

struct RefusedData {
    const char* what;
    void (*plant)();
    const char* why;
};

TEST(OpenRegularFile, AnythingButARegularFileIsRefusedSayingWhatItIs) {
    const test::Deadline deadline;
    const RefusedData cases[] = {
        {"a FIFO", [] { mkfifo("data", 0666); }, "not a regular file (a FIFO)"},
        {"a directory", [] { fs::create_directory("data"); }, "not a regular file (a directory)"},
        {"a device", [] { symlink("/dev/null", "data"); }, "not a regular file (a character device)"},
        {"nothing", [] {}, "No such file or directory"},
    };
    for (const RefusedData& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScratchDirectory scratch;
        c.plant();
        std::string why;
        EXPECT_EQ(platform::open_regular_file("data", O_RDONLY, &why), -1);
        EXPECT_EQ(why, c.why);
    }
}

// The descriptors a program was started with closed, in a child, where the
// test program's own may be closed: each one closed reads as empty and takes
// no write (EBADF); each one open is left as it was; the next file opened
// gets a number above them.
TEST(StandardDescriptors, ClosedOnesAreMadeValidAndOpenOnesKept) {
    const std::vector<std::vector<int>> cases = {{0}, {1}, {2}, {1, 2}, {0, 1, 2}};
    for (const std::vector<int>& closed : cases) {
        std::string what;
        for (const int fd : closed) what += std::to_string(fd) + " ";
        SCOPED_TRACE("closed: " + what);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Each fault sets a bit of the exit code; 0 when all is as it should be.
            struct stat before[3]{};
            for (int fd = 0; fd <= 2; ++fd) {
                // The test's own descriptor may be closed already: one of ours in its place.
                if (fcntl(fd, F_GETFD) < 0) dup2(open("/dev/null", O_RDWR), fd);
                fstat(fd, &before[fd]);
            }
            for (const int fd : closed) close(fd);
            platform::make_standard_streams_valid();
            int faults = 0;
            char byte = 'x';
            for (int fd = 0; fd <= 2; ++fd) {
                const bool was_closed = std::find(closed.begin(), closed.end(), fd) != closed.end();
                struct stat now {};
                if (fstat(fd, &now) != 0) {
                    faults |= 1 << fd;
                } else if (!was_closed) {
                    if (now.st_ino != before[fd].st_ino || now.st_dev != before[fd].st_dev) faults |= 1 << fd;
                } else if (fd == 0) {
                    if (read(0, &byte, 1) != 0) faults |= 1;
                } else if (write(fd, &byte, 1) != -1 || errno != EBADF) {
                    faults |= 1 << fd;
                }
            }
            if (open("/dev/null", O_RDONLY) <= 2) faults |= 8;
            _exit(faults);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "bits: 1 2 4 descriptors 0 1 2 wrong, 8 a new file below 3";
    }
}

TEST(LockWithinLimit, ALockThatDoesNotConflictIsTakenAtOnceWithoutAWord) {
    test::ScratchDirectory scratch;
    std::ofstream("f") << "x";
    const test::HeldLock other("f", test::HeldLock::Kind::shared);
    ASSERT_TRUE(other.held());
    const int fd = open("f", O_RDONLY | O_CLOEXEC);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(platform::lock_within_limit(fd, platform::LockKind::shared, "prog", "f"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    close(fd);
}

// Waits out the whole limit: a test of its own, which ctest runs beside others.
TEST(LockWithinLimit, ALockHeldThroughTheWaitFailsWithEwouldblockAfterOneLine) {
    test::ScratchDirectory scratch;
    std::ofstream("f") << "x";
    const test::HeldLock other("f", test::HeldLock::Kind::exclusive);
    ASSERT_TRUE(other.held());
    const int fd = open("f", O_RDONLY | O_CLOEXEC);
    testing::internal::CaptureStderr();
    errno = 0;
    EXPECT_FALSE(platform::lock_within_limit(fd, platform::LockKind::shared, "prog", "f"));
    EXPECT_EQ(errno, EWOULDBLOCK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "prog: f: locked by another program; waiting up to 5 s\n");
    close(fd);
}

}  // namespace
