// The file of -o: a new one is made, an existing one is replaced only with
// --force (the refusal says what the file holds), a directory is named as
// one, a FIFO or device is written into as it is, an input is never the
// output, and a file that appears while the output is being written is not
// replaced either.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>

#include "tests/support/child_process.h"
#include "tests/support/deadline.h"
#include "tests/support/write_fault.h"
#include "tests/tool/tool_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace tool_test;

const std::string two_records = record(typed("ONE"), block("ONE", 1)) + record(typed("TWO"), block("TWO", 2));

std::string tsv() {
    std::string text;
    for (int n = 1; n <= 128; ++n) text += std::to_string(n) + "\tT\t\n";
    return text;
}

// Every command that takes -o, each writing OUT.
struct Writer {
    const char* what;
    std::vector<std::string> args;
    const char* input = nullptr;  // the file it reads, which OUT may not be
    const char* input_is = nullptr;
};
const std::vector<Writer> writers = {
    {"export", {"export", "L.tmb", "-o", "OUT"}, "L.tmb", "the library read"},
    {"export --format json", {"export", "L.tmb", "--format", "json", "-o", "OUT"}, "L.tmb", "the library read"},
    {"sheet", {"sheet", "L.tmb", "1", "-o", "OUT"}, "L.tmb", "the library read"},
    {"read", {"read", "2", "-o", "OUT"}},  // the built-in module, which forgets (QDL55_MODULE_STATE=none)
    {"vary", {"vary", "L.tmb", "1", "--count", "3", "-o", "OUT"}, "L.tmb", "the library read"},
    {"blend", {"blend", "L.tmb", "1", "2", "--steps", "2", "-o", "OUT"}, "L.tmb", "the library read"},
    {"tones export", {"tones", "export", "tone0.dat", "-o", "OUT"}, "tone0.dat", "the tone file read"},
};

std::vector<std::string> with(std::vector<std::string> args, std::initializer_list<const char*> more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

void prepare(const test::WorkFolder& folder) {
    folder.write("L.tmb", two_records);
    folder.write("tone0.dat", tone_file());
}

// The MIDI log is made when the module is reached: a refusal comes before.
const std::map<std::string, std::string> logged = {{"QDL55_MIDI_LOG", "midi.log"}};

// What stands where the output goes when the command runs.
enum class There {
    nothing,
    file,
    fifo_read,    // a FIFO that a child reads (cat)
    fifo_unread,  // a FIFO that no program reads
    dev_null,     // the system's own /dev/null, named as -o
    socket,
    directory,
    symbolic_link_to_input,
    hard_link_to_input,
};

const char* there_name(There t) {
    switch (t) {
    case There::nothing: return "nothing";
    case There::file: return "a file";
    case There::fifo_read: return "a FIFO with a reader";
    case There::fifo_unread: return "a FIFO without a reader";
    case There::dev_null: return "/dev/null";
    case There::socket: return "a socket";
    case There::directory: return "a directory";
    case There::symbolic_link_to_input: return "a symbolic link to the input";
    case There::hard_link_to_input: return "a hard link to the input";
    }
    return "?";
}

bool is_dev_null() {
    struct stat st {};
    return ::stat("/dev/null", &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3);
}

// A child that reads the FIFO from the moment it starts until every writer
// has closed it, into a file. The test holds a writer of its own meanwhile,
// so that the child's input does not end before the command has written.
class FifoReader {
public:
    explicit FifoReader(const fs::path& fifo) {
        const int read_end = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        if (read_end < 0) throw std::runtime_error("cannot open the FIFO to read");
        held_writer_ = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        ::fcntl(read_end, F_SETFL, ::fcntl(read_end, F_GETFL) & ~O_NONBLOCK);
        cat_ = std::make_unique<test::Child>(
            std::vector<std::string>{"/bin/sh", "-c", "exec /bin/cat <&" + std::to_string(read_end)},
            std::map<std::string, std::string>{}, output_.path(), output_ / "cat");
        ::close(read_end);
    }
    ~FifoReader() {
        if (held_writer_ >= 0) ::close(held_writer_);
    }
    // All the child read, once the command is done.
    std::string got() {
        ::close(held_writer_);
        held_writer_ = -1;
        EXPECT_TRUE(cat_->exited_with(0)) << cat_->how();
        return cat_->out();
    }

private:
    test::WorkFolder output_;
    int held_writer_ = -1;
    std::unique_ptr<test::Child> cat_;
};

void make_socket(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

// Every command that takes -o against what may stand there: a file is
// replaced only with --force, a FIFO or character device is written into as
// it is and stays what it was, whatever --force says; a FIFO no program reads
// is not waited for; a socket and a directory are refused; the input itself,
// by any link, is a wrong command line. What the command writes is what it
// writes into a new file.
TEST(OutputFiles, EveryKindOfExistingOutput) {
    struct Row {
        There there;
        bool force;
        int exit_code;
        std::string err;  // all of standard error, when the command fails
    };
    const std::string from_input = "(input)";  // err says which input and what it is
    const std::vector<Row> rows = {
        {There::nothing, false, 0, ""},
        {There::file, false, 1, "qdl55tool: OUT exists (a text file of 1 line); --force replaces it\n"},
        {There::file, true, 0, ""},
        {There::fifo_read, false, 0, ""},
        {There::fifo_read, true, 0, ""},
        {There::fifo_unread, false, 1, "qdl55tool: OUT: a FIFO that no program reads; nothing was written\n"},
        {There::fifo_unread, true, 1, "qdl55tool: OUT: a FIFO that no program reads; nothing was written\n"},
        {There::dev_null, false, 0, ""},
        {There::dev_null, true, 0, ""},
        {There::socket, true, 1, "qdl55tool: OUT: a socket, which -o does not write into\n"},
        {There::directory, false, 1, "qdl55tool: OUT: a directory; -o names the file to write\n"},
        {There::directory, true, 1, "qdl55tool: OUT: a directory; -o names the file to write\n"},
        {There::symbolic_link_to_input, false, 2, from_input},
        {There::symbolic_link_to_input, true, 2, from_input},
        {There::hard_link_to_input, true, 2, from_input},
    };
    for (const Writer& w : writers) {
        // What the command writes into a file that was not there.
        std::string written;
        {
            test::WorkFolder folder;
            prepare(folder);
            const test::RunResult r = run_tool(folder, w.args);
            ASSERT_EQ(r.exit_code, 0) << w.what << ": " << r.err;
            written = folder.read("OUT");
            ASSERT_FALSE(written.empty()) << w.what;
        }
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(w.what) + " over " + there_name(row.there) + (row.force ? " --force" : ""));
            const bool to_input = row.there == There::symbolic_link_to_input || row.there == There::hard_link_to_input;
            if (to_input && w.input == nullptr) continue;  // read reads no file
            test::WorkFolder folder;
            prepare(folder);
            std::vector<std::string> args = row.force ? with(w.args, {"--force"}) : w.args;
            std::unique_ptr<FifoReader> reader;
            switch (row.there) {
            case There::nothing:
            case There::dev_null: break;
            case There::file: folder.write("OUT", "mine\n"); break;
            case There::fifo_read:
            case There::fifo_unread:
                ASSERT_EQ(::mkfifo((folder / "OUT").c_str(), 0644), 0);
                if (row.there == There::fifo_read) reader = std::make_unique<FifoReader>(folder / "OUT");
                break;
            case There::socket: make_socket(folder / "OUT"); break;
            case There::directory: fs::create_directory(folder / "OUT"); break;
            case There::symbolic_link_to_input: fs::create_symlink(w.input, folder / "OUT"); break;
            case There::hard_link_to_input: fs::create_hard_link(folder / w.input, folder / "OUT"); break;
            }
            if (row.there == There::dev_null) {
                // Only once a FIFO was seen to stay one: as root, a tool that
                // replaced what it writes into would replace the system's device.
                ASSERT_TRUE(!::testing::Test::HasFailure()) << "not tried after a failure";
                std::replace(args.begin(), args.end(), std::string("OUT"), std::string("/dev/null"));
            }
            const std::vector<std::string> before = folder_names(folder);
            const std::string input_before = w.input ? folder.read(w.input) : "";

            test::RunResult r;
            {
                const test::Deadline deadline;  // a FIFO without a reader is never waited for
                r = run_tool(folder, args);
            }
            EXPECT_EQ(r.exit_code, row.exit_code) << r.err;
            if (row.err == from_input) {
                EXPECT_NE(r.err.find(": the output OUT is " + std::string(w.input_is) + " (" + w.input +
                                     "); name another file\n"),
                          std::string::npos)
                    << r.err;
            } else if (!row.err.empty()) {
                EXPECT_EQ(r.err, row.err);
            }
            if (w.input) {
                EXPECT_TRUE(folder.read(w.input) == input_before) << "the input changed";
            }

            switch (row.there) {
            case There::nothing: EXPECT_TRUE(folder.read("OUT") == written); break;
            case There::file: EXPECT_TRUE(folder.read("OUT") == (row.force ? written : "mine\n")); break;
            case There::fifo_read:
                EXPECT_TRUE(reader->got() == written);
                EXPECT_TRUE(fs::is_fifo(folder / "OUT"));
                break;
            case There::fifo_unread: EXPECT_TRUE(fs::is_fifo(folder / "OUT")); break;
            case There::dev_null: EXPECT_TRUE(is_dev_null()); break;
            case There::socket: EXPECT_TRUE(fs::is_socket(folder / "OUT")); break;
            case There::directory: EXPECT_TRUE(fs::is_directory(folder / "OUT") && fs::is_empty(folder / "OUT")); break;
            case There::symbolic_link_to_input: EXPECT_TRUE(fs::is_symlink(folder / "OUT")); break;
            case There::hard_link_to_input: EXPECT_EQ(fs::hard_link_count(folder / "OUT"), 2U); break;
            }
            // Nothing made or left beside it, not even a temporary file.
            std::vector<std::string> after_names = before;
            if (row.there == There::nothing) {
                after_names.push_back("OUT");
                std::sort(after_names.begin(), after_names.end());
            }
            EXPECT_EQ(folder_names(folder), after_names);
        }
    }
}

// The reader of a FIFO goes away while the command writes more than the FIFO
// holds: the command fails saying so, instead of ending by SIGPIPE.
TEST(OutputFiles, AFifoWhoseReaderGoesAwayFailsTheWrite) {
    test::WorkFolder folder, run;
    std::string library;
    for (int k = 0; k < 160; ++k)
        library += record(typed("R" + std::to_string(k)), block("R", static_cast<uint8_t>(k)));
    folder.write("L.tmb", library);
    ASSERT_EQ(::mkfifo((folder / "OUT").c_str(), 0644), 0);
    const int reader = ::open((folder / "OUT").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const test::Deadline deadline;
    test::Child tool({QDL55_TOOL_BINARY, "export", "L.tmb", "--format", "json", "-o", "OUT"}, {}, folder.path(),
                     run / "tool");
    // The first bytes are in: the command is writing, and the FIFO fills up.
    pollfd p{reader, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, -1), 1);
    ::close(reader);
    EXPECT_TRUE(tool.exited_with(1)) << tool.how();
    EXPECT_EQ(tool.err(), "qdl55tool: OUT: cannot write: Broken pipe\n");
    EXPECT_TRUE(fs::is_fifo(folder / "OUT"));
}

// A device node made in the folder (mknod, as root): a character device is
// written into and stays, a block device is refused before anything is done.
TEST(OutputFiles, ADeviceNodeIsWrittenIntoOrRefused) {
    test::WorkFolder folder;
    prepare(folder);
    if (::mknod((folder / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "mknod is not permitted here: " << std::strerror(errno);
    const int probe = ::open((folder / "null").c_str(), O_WRONLY | O_CLOEXEC);
    if (probe < 0) GTEST_SKIP() << "devices do not open on this file system: " << std::strerror(errno);
    ::close(probe);
    // No such device behind it: a tool that opened it would fail otherwise.
    ASSERT_EQ(::mknod((folder / "disk").c_str(), S_IFBLK | 0600, makedev(240, 0)), 0) << std::strerror(errno);
    for (const Writer& w : writers) {
        for (const bool force : {false, true}) {
            SCOPED_TRACE(std::string(w.what) + (force ? " --force" : ""));
            std::vector<std::string> args = force ? with(w.args, {"--force"}) : w.args;
            std::replace(args.begin(), args.end(), std::string("OUT"), std::string("null"));
            test::RunResult r = run_tool(folder, args);
            EXPECT_EQ(r.exit_code, 0) << r.err;
            struct stat st {};
            EXPECT_TRUE(::stat((folder / "null").c_str(), &st) == 0 && S_ISCHR(st.st_mode) &&
                        st.st_rdev == makedev(1, 3));

            std::replace(args.begin(), args.end(), std::string("null"), std::string("disk"));
            r = run_tool(folder, args, logged);
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_EQ(r.err, "qdl55tool: disk: a block device, which -o does not write into\n");
            EXPECT_TRUE(::stat((folder / "disk").c_str(), &st) == 0 && S_ISBLK(st.st_mode));
            EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"L.tmb", "disk", "null", "tone0.dat"}));
        }
    }
}

// The input by another name: a link, another spelling, or the standard
// stream that is the file. import's library, likewise; copy may add to the
// library it copies from.
TEST(OutputFiles, AnOutputThatIsAnInputByAnyNameIsRefused) {
    struct Case {
        const char* what;
        std::string command;  // run by the shell in the folder
        int exit_code;
        std::string err_has;
    };
    const std::string tool = QDL55_TOOL_BINARY;
    const std::vector<Case> cases = {
        {"another spelling", "\"$T\" export L.tmb -o ./L.tmb --force", 2,
         "the output ./L.tmb is the library read (L.tmb); name another file\n"},
        {"the same name", "\"$T\" vary L.tmb 1 --count 2 -o L.tmb", 2,
         "the output L.tmb is the library read; name another file\n"},
        {"standard output appending to it", "\"$T\" export L.tmb -o - >>L.tmb", 2,
         "the output (standard output) is the library read (L.tmb); name another file\n"},
        {"standard input from it", "\"$T\" sheet - -o L.tmb --force <L.tmb", 2,
         "the output L.tmb is the library read ((standard input)); name another file\n"},
        {"import into the file imported", "\"$T\" import L.json L.json", 2,
         "the library L.json is the file imported (L.json); name another library\n"},
        {"import through a link", "ln -s L.json link.tmb && \"$T\" import L.json link.tmb", 2,
         "the library link.tmb is the file imported (L.json); name another library\n"},
        {"import from standard input", "\"$T\" import - L.json <L.json", 2,
         "the library L.json is the file imported ((standard input)); name another library\n"},
        {"copy into itself", "\"$T\" copy L.tmb 1 L.tmb", 0, "L.tmb: 1 record copied from L.tmb\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::WorkFolder folder;
        prepare(folder);
        const test::RunResult json = run_tool(folder, {"export", "L.tmb", "--format", "json", "-o", "L.json"});
        ASSERT_EQ(json.exit_code, 0) << json.err;
        const std::string library = folder.read("L.tmb"), text = folder.read("L.json");
        const test::RunResult r = test::run_command({"/bin/sh", "-c", c.command}, {{"T", tool}}, folder.path());
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
        EXPECT_TRUE(folder.read("L.json") == text);
        if (c.exit_code != 0) {
            EXPECT_TRUE(folder.read("L.tmb") == library);
        }
    }
}

// What the refusal says the file in the way holds.
TEST(OutputFiles, TheRefusalSaysWhatTheFileHolds) {
    const std::string png_start = "\x89PNG\r\n\x1A\n";
    struct Case {
        std::string bytes;
        std::string holds;
    };
    const std::vector<Case> cases = {
        {two_records + record("X", block("X", 3)), "a library of 3 timbres"},
        {record("X", block("X", 3)), "a library of 1 timbre"},
        {as_string(joined({data_set(1, block("A", 1)), data_set(2, block("B", 2))})), "a .syx file of 2 messages"},
        {"\xFE" + as_string(data_set(1, block("A", 1))), "a .syx file of 1 message"},  // active sensing first
        {tone_file(), "a tone file"},
        {png_start + std::string(20, '\0'), "a PNG picture"},
        {tsv(), "a text file of 128 lines"},
        {"[\n  {\"index\": 1}\n]", "a text file of 3 lines"},
        {"", "an empty file"},
        {std::string("\x01\x02\0", 3) + "rest", "a file of 7 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.holds);
        test::WorkFolder folder;
        prepare(folder);
        folder.write("OUT", c.bytes);
        const test::RunResult r = run_tool(folder, {"export", "L.tmb", "-o", "OUT"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "qdl55tool: OUT exists (" + c.holds + "); --force replaces it\n");
        EXPECT_TRUE(folder.read("OUT") == c.bytes);
    }
}

// Through a symbolic link the file it names is what is in the way.
TEST(OutputFiles, ALinkToAFileIsAFileInTheWay) {
    test::WorkFolder folder;
    prepare(folder);
    folder.write("MINE.tmb", two_records);
    fs::create_symlink("MINE.tmb", folder / "link.tmb");
    const test::RunResult r = run_tool(folder, {"vary", "L.tmb", "1", "--count", "2", "-o", "link.tmb"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "qdl55tool: link.tmb exists (a library of 2 timbres); --force replaces it\n");
    EXPECT_TRUE(folder.read("MINE.tmb") == two_records);
    EXPECT_TRUE(fs::is_symlink(folder / "link.tmb"));
}

// The export stops right after writing its temporary file; another program
// puts a file where the output goes; the export, resumed, leaves it be.
TEST(OutputFiles, AFileThatAppearsMeanwhileIsNotReplaced) {
    test::WorkFolder folder;
    prepare(folder);
    test::Child tool({QDL55_TOOL_BINARY, "export", "L.tmb", "-o", "OUT.syx"},
                     test::write_fault(".OUT.syx.", 1, test::WriteFault::signal, SIGSTOP), folder.path(),
                     folder / "run");
    ASSERT_TRUE(tool.stopped()) << tool.how();
    folder.write("OUT.syx", "theirs\n");
    tool.resume();
    EXPECT_TRUE(tool.exited_with(1)) << tool.how();
    EXPECT_EQ(tool.err(), "qdl55tool: OUT.syx exists (a text file of 1 line); --force replaces it\n");
    EXPECT_EQ(folder.read("OUT.syx"), "theirs\n");
    EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"L.tmb", "OUT.syx", "run.err", "run.out", "tone0.dat"}));
}

}  // namespace
