// The four pull-down menus of the menu bar. Each takes exactly one key.
#include <array>
#include <cstring>
#include <span>
#include <string>

#include "library/library.h"
#include "midi/auto_send.h"
#include "midi/midi_commands.h"
#include "editor/main_program.h"
#include "shell/shell.h"
#include "tones/tones.h"

namespace editor {

// The editor is drawn with the user-interface services throughout.
using namespace shell;

namespace {

// What choosing an item does; Quit is the File menu's result, not a command.
enum class Action { command, quit };

struct MenuItem {
    const char* text;
    int y;
    const char* mark;   // the hot-key letter at its place in the text
    char key;           // upper case; the lower case works as well
    void (*command)();  // nothing yet for commands that are not built in
    Action action = Action::command;
};

struct Menu {
    const char* help_tag;
    int left, top, right, bottom;
    int item_x;
    std::span<const MenuItem> items;
};

constexpr std::array<MenuItem, 6> file_items = {{
    {"Open library", 20, "O", 'O', library::open_library},
    {"New library", 35, "N", 'N', library::new_library},
    {"Load timbre", 50, "L", 'L', library::load_timbre},
    {"Save timbre", 65, "S", 'S', library::save_timbre},
    {"save As...", 80, "     A", 'A', library::save_timbre_as},
    {"Quit", 125, "Q", 'Q', nullptr, Action::quit},
}};

constexpr std::array<MenuItem, 2> midi_items = {{
    {"Read timbre", 20, "R", 'R', midi::read_timbre_command},
    {"Send timbre", 35, "S", 'S', midi::send_timbre_command},
}};

constexpr std::array<MenuItem, 3> tones_items = {{
    {"Tone list", 20, "T", 'T', tones::tone_list_command},
    {"Add tone file", 35, "A", 'A', tones::add_tone_file},
    {"Edit tone file", 50, "E", 'E', tones::edit_tone_file_command},
}};

constexpr std::array<MenuItem, 3> options_items = {{
    {"Auto-send", 20, "A", 'A', midi::auto_send_setup},
    {"Send on rqst", 35, "S", 'S', midi::send_on_request},
    {"Library sort", 50, "L", 'L', library::sort_library},
}};

constexpr Menu file_box{help_tag::file_menu, 0, 16, 110, 150, 5, file_items};
constexpr Menu midi_box{help_tag::midi_menu, 100, 16, 200, 80, 105, midi_items};
constexpr Menu tones_box{help_tag::tones_menu, 230, 16, 360, 100, 235, tones_items};
constexpr Menu options_box{help_tag::options_menu, 320, 16, 430, 100, 325, options_items};

// In mono mode the mark is an underscore under the letter.
std::string mono_mark(const char* mark) {
    std::string m = mark;
    for (char& c : m)
        if (c != ' ') c = '_';
    return m;
}

// Shows the menu, takes one key, closes the box, then runs what the key chose.
// Returns 1 when the key chose Quit.
int run_menu(const Menu& menu) {
    std::strcpy(help_context, menu.help_tag);
    const int left = screen_x(menu.left), top = screen_y(menu.top);
    popup_open(left, top, screen_x(menu.right), screen_y(menu.bottom), 1);
    const int x = screen_x(menu.item_x);
    for (const MenuItem& item : menu.items) platform::outtextxy(x, screen_y(item.y), item.text);
    if (colour_mode()) platform::setcolor(12);
    for (const MenuItem& item : menu.items) {
        const std::string mark = colour_mode() ? std::string(item.mark) : mono_mark(item.mark);
        platform::outtextxy(x, screen_y(item.y), mark.c_str());
    }

    const uint16_t key = read_key();
    popup_close(left, top);

    const uint8_t c = platform::key_char(key);
    if (c == 0) {
        if (platform::key_scan(key) == platform::scan::f1) show_help();
        return 0;
    }
    const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c);
    for (const MenuItem& item : menu.items) {
        if (item.key != upper) continue;
        if (item.action == Action::quit) return 1;
        if (item.command) item.command();
        return 0;
    }
    return 0;
}

}  // namespace

int file_menu() { return run_menu(file_box); }
void midi_menu() { run_menu(midi_box); }
void tones_menu() { run_menu(tones_box); }
void options_menu() { run_menu(options_box); }

}  // namespace editor
