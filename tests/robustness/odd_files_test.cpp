// Files that are not what they seem, planted where the editor and the tool
// look for their files and settings: FIFOs, directories, devices, symbolic
// links, typed names that reach out of the folder. Each row: what is planted,
// what the user does, what the user must see. No run may wait for ever (a kill
// after some seconds is only the safety net: a killed run fails its row), and
// nothing outside the program's folder changes unless the row says so.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/robustness/robustness.h"

namespace {

namespace fs = std::filesystem;

// The program works in root/work; root/outside holds a file of someone else's.
struct Place {
    fs::path root;
    fs::path work() const { return root / "work"; }
    fs::path outside() const { return root / "outside"; }
};

constexpr const char* victim_text = "someone else's file\n";
constexpr int killed = 128 + 9;  // what timeout reports for a run it had to kill

std::string library_of(int records) {
    std::string file;
    for (int i = 0; i < records; ++i)
        file += test::bytes_of(test::typed_record(std::string(1, static_cast<char>('J' - i)).c_str(), 1));
    return file;
}

// The record save As... appends for the name NEW and a timbre never edited.
std::string new_record() {
    char entry[13] = "NEW       ";
    return test::bytes_of(library::make_record(entry, timbre::TimbreData{}));
}

void write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

void fifo(const fs::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0666), 0) << path; }

// Every entry below root but the program's folder: its kind, and its bytes or
// where it leads.
std::map<std::string, std::string> outside_state(const Place& place) {
    std::map<std::string, std::string> state;
    for (auto it = fs::recursive_directory_iterator(place.root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path relative = fs::relative(it->path(), place.root);
        if (*relative.begin() == "work") {
            it.disable_recursion_pending();
            continue;
        }
        const fs::file_status status = it->symlink_status();
        std::string what;
        if (fs::is_symlink(status)) what = "link to " + fs::read_symlink(it->path()).string();
        else if (fs::is_regular_file(status)) what = "file " + test::file_bytes(it->path());
        else if (fs::is_directory(status)) what = "directory";
        else what = "other";
        state[relative.string()] = what;
    }
    return state;
}

std::string expand(std::string text, const Place& place) {
    const std::string mark = "{root}";
    for (std::size_t at; (at = text.find(mark)) != std::string::npos;)
        text.replace(at, mark.size(), place.root.string());
    return text;
}

enum class Program { editor, tool };

struct Row {
    const char* planted;
    void (*plant)(const Place&);
    const char* done;
    Program program;
    std::vector<std::string> run;            // the editor's key script, or the tool's arguments
    std::map<std::string, std::string> env;  // {root} stands for the root folder
    int exit_code;
    int message = 0;       // the editor's message box on m.png
    std::string err = "";  // all of standard error, unless empty
    std::string out_has = "";
    std::map<std::string, std::string> outside_after = {};  // changes outside the folder the row expects
    const char* reader = nullptr;                           // a FIFO (in work) the test reads during the run
    std::string reader_has = "";
};

struct Message {
    int code;
    const char* text;
    int x;
};

constexpr Message messages[] = {
    {1, "FILE NOT FOUND! (Press a key...", 120},
    {4, "File already exists!", 150},
    {5, "Tone file not found. No tone type and name.", 150},
    {8, "Help file not found. Help not available", 150},
    {11, "Unable to create file. Disk problem", 150},
};

::testing::AssertionResult shows_message(const fs::path& snap, int code) {
    if (!fs::exists(snap)) return ::testing::AssertionFailure() << snap << " was not written";
    const test::Image img = test::read_png(snap.string());
    for (const Message& m : messages)
        if (m.code == code)
            return probe::shows_text(img, probe::mono.x(m.x), probe::mono.y(120), m.text, probe::mono.box_text(),
                                     probe::mono.face(4));
    return ::testing::AssertionFailure() << "message " << code << " is not in the test's list";
}

// Whatever the row planted in work: the read end of a FIFO, opened without
// waiting, so that the program finds a reader there.
class Reader {
public:
    explicit Reader(const fs::path& path) : fd_(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}
    ~Reader() {
        if (fd_ >= 0) close(fd_);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    std::string take() {
        std::string text;
        char buffer[4096];
        ssize_t n;
        while (fd_ >= 0 && (n = read(fd_, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }

private:
    int fd_;
};

void check(const Row& row) {
    SCOPED_TRACE(std::string(row.planted) + ", " + row.done);
    test::WorkFolder folder;
    const Place place{folder.path()};
    fs::create_directory(place.work());
    fs::create_directory(place.outside());
    write(place.outside() / "victim", victim_text);
    row.plant(place);
    const auto before = outside_state(place);

    std::map<std::string, std::string> env;
    for (const auto& [name, value] : row.env) env[name] = expand(value, place);
    std::vector<std::string> argv = {"/usr/bin/timeout", "-s", "KILL", "10"};
    if (row.program == Program::editor) {
        write(place.work() / "keys.txt", row.run.at(0));
        env["QDL55_SCREEN"] = "headless";
        env["QDL55_VIDEO"] = "hercules";
        env["QDL55_KEYS"] = (place.work() / "keys.txt").string();
        argv.push_back(QDL55_BINARY);
    } else {
        argv.push_back(QDL55_TOOL_BINARY);
        argv.insert(argv.end(), row.run.begin(), row.run.end());
    }
    std::unique_ptr<Reader> reader;
    if (row.reader) reader = std::make_unique<Reader>(place.work() / row.reader);

    const test::RunResult r = test::run_command(argv, env, place.work());
    ASSERT_NE(r.exit_code, killed) << "the run waited until it was killed";
    EXPECT_EQ(r.exit_code, row.exit_code) << r.err;
    if (row.message) {
        EXPECT_TRUE(shows_message(place.work() / "m.png", row.message));
    }
    if (!row.err.empty()) {
        EXPECT_EQ(r.err, expand(row.err, place));
    }
    EXPECT_NE(r.out.find(row.out_has), std::string::npos) << r.out;
    if (reader) {
        const std::string got = reader->take();
        EXPECT_NE(got.find(row.reader_has), std::string::npos) << got;
    }

    auto expected = before;
    for (const auto& [path, what] : row.outside_after) expected[path] = what;
    EXPECT_EQ(outside_state(place), expected);
}

void regular_tone_file(const Place& p) { write(p.work() / "tone0.dat", std::string(3079, ' ')); }

// The editor's own files, when something else stands under their names: the
// message of a file that cannot be opened or created, at once.
TEST(OddFiles, TheEditorsFilesAreRegularFilesReachedWithoutWaiting) {
    // clang-format off
    const Row rows[] = {
        {"a FIFO as the library", [](const Place& p) { fifo(p.work() / "LIB.tmb"); }, "Open library",
         Program::editor, {"alt-f o \"lib\" enter snap:m.png space alt-f q"}, {}, 0, 1},
        {"a directory as the library", [](const Place& p) { fs::create_directory(p.work() / "LIB.tmb"); },
         "Open library", Program::editor, {"alt-f o \"lib\" enter snap:m.png space alt-f q"}, {}, 0, 1},
        {"a link to a device as the library",
         [](const Place& p) { fs::create_symlink("/dev/null", p.work() / "LIB.tmb"); }, "Open library",
         Program::editor, {"alt-f o \"lib\" enter snap:m.png space alt-f q"}, {}, 0, 1},
        {"a FIFO as the tone file", [](const Place& p) { fifo(p.work() / "tone0.dat"); }, "Tone list of card 0",
         Program::editor, {"alt-t t \"0\" enter snap:m.png space alt-f q"}, {}, 0, 5},
        {"a FIFO as the help file",
         [](const Place& p) {
             regular_tone_file(p);
             fifo(p.work() / "QDL55.HLP");
         },
         "F1", Program::editor, {"f1 snap:m.png space alt-f q"}, {}, 0, 8},
        {"a directory as the help file", [](const Place& p) { fs::create_directory(p.work() / "QDL55.HLP"); },
         "F1", Program::editor, {"f1 snap:m.png space alt-f q"}, {}, 0, 8},
        {"file.tmp, a link to a file outside",
         [](const Place& p) { fs::create_symlink("../outside/victim", p.work() / "file.tmp"); },
         "Add tone file for card 5", Program::editor, {"alt-t a \"5\" enter snap:m.png space alt-f q"}, {}, 0, 11},
        {"LIB.bak, a link to a file outside",
         [](const Place& p) {
             regular_tone_file(p);
             write(p.work() / "LIB.tmb", library_of(3));
             fs::create_symlink("../outside/victim", p.work() / "LIB.bak");
         },
         // The backup is made beside it and renamed over the link, never written through it.
         "Library sort", Program::editor, {"alt-f o \"lib\" enter alt-o l alt-f q"}, {}, 0},
        {"a library outside", [](const Place& p) { write(p.root / "ESC.tmb", library_of(1)); },
         "Open library ../esc", Program::editor, {"alt-f o \"../esc\" enter snap:m.png space alt-f q"}, {}, 0, 1},
        {"nothing", [](const Place&) {}, "New library ../esc", Program::editor,
         {"alt-f n \"../esc\" enter snap:m.png space alt-f q"}, {}, 0, 4},
        // A link the user made to a library elsewhere is a library like any other.
        {"the library, a link to a library outside",
         [](const Place& p) {
             regular_tone_file(p);
             write(p.outside() / "MINE.tmb", library_of(1));
             fs::create_symlink("../outside/MINE.tmb", p.work() / "LIB.tmb");
         },
         "Open library, save As...", Program::editor, {"alt-f o \"lib\" enter alt-f a \"new\" enter alt-f q"}, {},
         0, 0, "", "", {{"outside/MINE.tmb", "file " + library_of(1) + new_record()}}},
    };
    // clang-format on
    for (const Row& row : rows) check(row);
}

// The paths the settings name: a log must take lines at once, the module's
// state must be a regular file it can read and replace; anything else is a bad
// setting, one line and exit code 2 before the program starts, for the editor
// and the tool alike.
TEST(OddFiles, ThePathsOfTheSettingsAreUsableOrTheProgramDoesNotStart) {
    const std::string read_keys = "alt-m r \"1\" enter alt-f q";
    const std::string beep_keys = "alt-f o \"none\" enter space alt-f q";  // message 1 beeps
    const std::vector<std::string> tool_read = {"read", "1", "-o", "part1.syx"};
    // clang-format off
    const Row rows[] = {
        {"a directory as the module state", [](const Place& p) { fs::create_directory(p.work() / "state"); },
         "start the editor", Program::editor, {read_keys}, {{"QDL55_MODULE_STATE", "{root}/work/state"}}, 2, 0,
         "qdl55: QDL55_MODULE_STATE={root}/work/state: not a regular file (a directory)\n"},
        {"a FIFO as the module state", [](const Place& p) { fifo(p.work() / "state"); }, "start the editor",
         Program::editor, {read_keys}, {{"QDL55_MODULE_STATE", "{root}/work/state"}}, 2, 0,
         "qdl55: QDL55_MODULE_STATE={root}/work/state: not a regular file (a FIFO)\n"},
        {"nothing", [](const Place&) {}, "start the editor with the module state in a missing folder",
         Program::editor, {read_keys}, {{"QDL55_MODULE_STATE", "{root}/work/gone/state"}}, 2, 0,
         "qdl55: QDL55_MODULE_STATE={root}/work/gone/state: its folder {root}/work/gone cannot take a new file: "
         "No such file or directory\n"},
        {"a link to nothing as the module state",
         [](const Place& p) { fs::create_symlink("../outside/none", p.work() / "state"); }, "start the editor",
         Program::editor, {read_keys}, {{"QDL55_MODULE_STATE", "{root}/work/state"}}, 2, 0,
         "qdl55: QDL55_MODULE_STATE={root}/work/state: a symbolic link to a file that is not there\n"},
        {"a directory as the module state", [](const Place& p) { fs::create_directory(p.work() / "state"); },
         "qdl55tool read", Program::tool, tool_read, {{"QDL55_MODULE_STATE", "{root}/work/state"}}, 2, 0,
         "qdl55tool: QDL55_MODULE_STATE={root}/work/state: not a regular file (a directory)\n"},
        // Someone's link where the module writes its new copy: removed, not followed.
        {"state.new, a link to a file outside",
         [](const Place& p) { fs::create_symlink("../outside/victim", p.work() / "state.new"); },
         "Send timbre to part 2", Program::editor, {"alt-m s \"2\" enter alt-f q"},
         {{"QDL55_MODULE_STATE", "{root}/work/state"}}, 0, 0, "", "", {}},
        // The user's link to the state elsewhere: the file it names is replaced.
        {"the module state, a link to a file outside",
         [](const Place& p) {
             write(p.outside() / "state", std::string(50, '\x05') + std::string(250, '\x06'));
             fs::create_symlink("../outside/state", p.work() / "state");
         },
         "Read timbre of part 1, send it to part 2", Program::editor,
         {"alt-m r \"1\" enter space  alt-m s \"2\" enter alt-f q"},   // space: card 5 has no tone file
         {{"QDL55_MODULE_STATE", "{root}/work/state"}}, 0, 0,
         "", "", {{"outside/state", "file " + std::string(100, '\x05') + std::string(200, '\x06')}}},
        {"a FIFO without a reader as the sound log", [](const Place& p) { fifo(p.work() / "sound"); },
         "start the editor", Program::editor, {beep_keys}, {{"QDL55_SOUND_LOG", "{root}/work/sound"}}, 2, 0,
         "qdl55: QDL55_SOUND_LOG={root}/work/sound: cannot be opened for appending: a FIFO without a reader\n"},
        {"a directory as the sound log", [](const Place& p) { fs::create_directory(p.work() / "sound"); },
         "start the editor", Program::editor, {beep_keys}, {{"QDL55_SOUND_LOG", "{root}/work/sound"}}, 2, 0,
         "qdl55: QDL55_SOUND_LOG={root}/work/sound: cannot be opened for appending: Is a directory\n"},
        {"a FIFO without a reader as the MIDI log", [](const Place& p) { fifo(p.work() / "midi"); },
         "start the editor", Program::editor, {read_keys}, {{"QDL55_MIDI_LOG", "{root}/work/midi"}}, 2, 0,
         "qdl55: QDL55_MIDI_LOG={root}/work/midi: cannot be opened for appending: a FIFO without a reader\n"},
        {"nothing", [](const Place&) {}, "start the editor with the MIDI log in a missing folder", Program::editor,
         {read_keys}, {{"QDL55_MIDI_LOG", "{root}/work/gone/midi"}}, 2, 0,
         "qdl55: QDL55_MIDI_LOG={root}/work/gone/midi: cannot be opened for appending: No such file or directory\n"},
        {"nothing", [](const Place&) {}, "start the editor with a line break in the sound log's folder",
         Program::editor, {beep_keys}, {{"QDL55_SOUND_LOG", "{root}/work/a\nb/sound"}}, 2, 0,
         "qdl55: QDL55_SOUND_LOG={root}/work/a\\x0Ab/sound: cannot be opened for appending: "
         "No such file or directory\n"},
        {"a FIFO without a reader as the MIDI log", [](const Place& p) { fifo(p.work() / "midi"); },
         "qdl55tool read", Program::tool, tool_read, {{"QDL55_MIDI_LOG", "{root}/work/midi"}}, 2, 0,
         "qdl55tool: QDL55_MIDI_LOG={root}/work/midi: cannot be opened for appending: a FIFO without a reader\n"},
        // Watching the cable live is a fair use of a FIFO.
        {"a FIFO with a reader as the MIDI log",
         [](const Place& p) {
             regular_tone_file(p);
             fifo(p.work() / "midi");
         },
         "Read timbre",
         Program::editor, {read_keys}, {{"QDL55_MIDI_LOG", "{root}/work/midi"}}, 0, 0, "", "", {}, "midi",
         " out F0 41 10 2B 11 10 10 00 00 00 32 2E F7\n"},
        {"a FIFO with a reader as the sound log", [](const Place& p) { fifo(p.work() / "sound"); },
         "Open library none (message 1)", Program::editor, {beep_keys}, {{"QDL55_SOUND_LOG", "{root}/work/sound"}},
         0, 0, "", "", {}, "sound", "3000 Hz 500 ms\n"},
    };
    // clang-format on
    for (const Row& row : rows) check(row);
}

// The tool's inputs: a file that is not a regular one is named with what it
// is, and never waited for.
TEST(OddFiles, TheToolsInputsAreRegularFilesOrNamedWithWhatTheyAre) {
    // clang-format off
    const Row rows[] = {
        {"a FIFO as the library", [](const Place& p) { fifo(p.work() / "LIB.tmb"); }, "qdl55tool list",
         Program::tool, {"list", "LIB.tmb"}, {}, 1, 0, "qdl55tool: LIB.tmb: not a regular file (a FIFO)\n"},
        {"a directory as the library", [](const Place& p) { fs::create_directory(p.work() / "LIB.tmb"); },
         "qdl55tool verify", Program::tool, {"verify", "LIB.tmb"}, {}, 1, 0,
         "qdl55tool: LIB.tmb: not a regular file (a directory)\n"},
        {"a link to a device as the second library",
         [](const Place& p) {
             write(p.work() / "A.tmb", library_of(2));
             fs::create_symlink("/dev/null", p.work() / "B.tmb");
         },
         "qdl55tool diff", Program::tool, {"diff", "A.tmb", "B.tmb"}, {}, 1, 0,
         "qdl55tool: B.tmb: not a regular file (a character device)\n"},
        {"a FIFO as the .syx file", [](const Place& p) { fifo(p.work() / "in.syx"); }, "qdl55tool import",
         Program::tool, {"import", "in.syx", "NEW.tmb"}, {}, 1, 0, "qdl55tool: in.syx: not a regular file (a FIFO)\n"},
        {"a FIFO as the library to append to", [](const Place& p) { fifo(p.work() / "LIB.tmb"); },
         "qdl55tool backup", Program::tool, {"backup", "LIB.tmb"}, {}, 1, 0,
         "qdl55tool: LIB.tmb: not a regular file (a FIFO)\n"},
        {"a FIFO as the tone file", [](const Place& p) { fifo(p.work() / "tone0.dat"); }, "qdl55tool tones export",
         Program::tool, {"tones", "export", "tone0.dat", "-o", "t.tsv"}, {}, 1, 0,
         "qdl55tool: tone0.dat: not a regular file (a FIFO)\n"},
    };
    // clang-format on
    for (const Row& row : rows) check(row);
}

}  // namespace
