// Another program keeps the lock of the file a command of the editor needs:
// the command waits 5 s at most, then ends with the message it gives for a
// file that cannot be opened or written, changes nothing, and the editor takes
// its next key. Each command is a test of its own, so that ctest waits out
// their locks side by side.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "library/library.h"
#include "editor/main_program.h"
#include "tests/library/library_fixture.h"
#include "tests/support/held_lock.h"

namespace {

namespace fs = std::filesystem;
using Kind = test::HeldLock::Kind;

// The messages the commands end with here.
constexpr test::ShownMessage cannot_open_messages[] = {
    {1, "FILE NOT FOUND! (Press a key...", 120},
    {11, "Unable to create file. Disk problem", 150},
};

// What the user did before the lock was taken: keys for a command.
struct Step {
    const char* keys;
    void (*command)();
};
constexpr Step open_lib = {"\"lib\" enter", library::open_library};
constexpr Step load_entry_2 = {"down enter", library::load_timbre};

struct LockedCommand {
    const char* name;
    std::vector<Step> before;
    const char* locked;  // the file the other program holds
    Kind kind;
    Step command;  // its keys end with the message box's
    int message;
};

void PrintTo(const LockedCommand& c, std::ostream* out) { *out << c.name; }
std::string case_name(const testing::TestParamInfo<LockedCommand>& info) { return info.param.name; }

const LockedCommand commands[] = {
    {"OpenLibrary", {}, "LIB.tmb", Kind::exclusive, {"\"lib\" enter space", library::open_library}, 1},
    {"LoadTimbre", {open_lib}, "LIB.tmb", Kind::exclusive, {"down enter space", library::load_timbre}, 1},
    {"SaveTimbre", {open_lib, load_entry_2}, "LIB.tmb", Kind::shared, {"space", library::save_timbre}, 1},
    {"SaveAs", {open_lib}, "LIB.tmb", Kind::shared, {"\"new\" enter space", library::save_timbre_as}, 1},
    {"Sort", {open_lib}, "LIB.tmb", Kind::shared, {"space", library::sort_library}, 1},
    {"EditToneFile", {}, "tone1.dat", Kind::exclusive, {"e 1 enter \"0\" enter enter", editor::tones_menu}, 11},
    // Another editor making a tone file holds the temporary one.
    {"AddToneFile", {}, "file.tmp", Kind::exclusive, {"a 5 enter enter", editor::tones_menu}, 11},
};

class EditorHeldLock : public test::LibraryFixture, public testing::WithParamInterface<LockedCommand> {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        on_wait = [this] {
            if (const int code = test::message_on_screen(cannot_open_messages)) shown.push_back(code);
        };
    }
    void run(const Step& step) {
        script(step.keys);
        step.command();
    }

    std::vector<int> shown;
};

std::map<std::string, std::string> folder_contents() {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(".")) files[e.path().filename()] = test::file_bytes(e.path());
    return files;
}

TEST_P(EditorHeldLock, TheCommandWaitsThenSaysTheFileCannotBeOpenedAndChangesNothing) {
    const LockedCommand& c = GetParam();
    start_screen(platform::VideoAdapter::vga);
    write_file("LIB.tmb", test::file_of({test::typed_record("PIANO", 10), test::typed_record("ORGAN", 40)}));
    write_file("tone1.dat", std::string(7 + 2 * 128 * 12, ' '));
    write_file("file.tmp", "");
    for (const Step& step : c.before) run(step);
    ASSERT_TRUE(all_taken());
    ASSERT_TRUE(shown.empty());
    const auto before = folder_contents();
    const test::HeldLock other(c.locked, c.kind);
    ASSERT_TRUE(other.held());

    testing::internal::CaptureStderr();
    run(c.command);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string(c.locked) + ": locked by another program; waiting up to 5 s\n");
    EXPECT_EQ(shown, std::vector<int>{c.message});
    EXPECT_TRUE(all_taken()) << "the message box took its key and the command ended";
    EXPECT_EQ(folder_contents(), before);
}

INSTANTIATE_TEST_SUITE_P(Commands, EditorHeldLock, testing::ValuesIn(commands), case_name);

}  // namespace
