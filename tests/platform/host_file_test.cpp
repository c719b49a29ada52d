// The logs the settings name: any file that can be appended to, opened and
// written without ever waiting; and data files taken only when regular.
#include "platform/machine/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/deadline.h"
#include "tests/support/harness.h"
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

}  // namespace
