// The timbre chooser and Load timbre.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "library/library.h"
#include "library/library_file.h"
#include "platform/machine/speaker.h"
#include "shell/shell.h"
#include "timbre/timbre.h"
#include "timbre/timbre_data.h"

namespace library {

namespace {

using shell::screen_x;
using shell::screen_y;

constexpr int rows = 20;
constexpr int columns = 2;
constexpr int pages = 4;
constexpr int per_page = rows * columns;

struct FreeImage {
    void operator()(void* p) const { std::free(p); }
};
using Image = std::unique_ptr<void, FreeImage>;

// The cursor bar: the pixels of a pop-up box in colour 5 over the first entry.
Image make_bar_image() {
    const int left = screen_x(350), top = screen_y(18), right = screen_x(485);
    const int bottom = static_cast<int>(18 * shell::scale_y + static_cast<float>(platform::textheight("H")) + 2);
    Image image(shell::allocate(platform::imagesize(left, top, right, bottom), false));
    shell::popup_open(left, top, right, bottom, 5);
    platform::getimage(left, top, right, bottom, image.get());
    shell::popup_close(left, top);
    return image;
}

void show_page(int page) {
    for (int column = 0; column < columns; ++column)
        for (int row = 0; row < rows; ++row) {
            const int i = per_page * page + rows * column + row;
            shell::field_print(17, screen_x(352 + 134 * column), screen_y(20 + 13 * row), "%3d. %s", i + 1,
                               library_names[static_cast<std::size_t>(i)].data());
        }
}

void lay_bar(const Image& bar, int column, int row) {
    platform::putimage(screen_x(350 + 134 * column), screen_y(18 + 13 * row), bar.get(), platform::put_xor);
}

void repaint_list_box() {
    if (shell::colour_mode()) platform::setcolor(15);
    platform::bar3d(screen_x(345), screen_y(16), screen_x(627), screen_y(320), 0, 0);
    if (shell::colour_mode()) platform::setcolor(3);
}

void unused_key() { platform::beep(1000, 300); }

}  // namespace

int choose_entry() {
    const Image bar = make_bar_image();
    shell::popup_open(screen_x(345), screen_y(16), screen_x(627), screen_y(320), 58);
    if (shell::colour_mode()) platform::setcolor(3);

    int page = 0;
    for (;;) {
        show_page(page);
        int row = 0, column = 0;
        lay_bar(bar, column, row);
        bool new_page = false;
        while (!new_page) {
            const uint16_t key = shell::read_key();
            const uint8_t c = platform::key_char(key);
            const int i = per_page * page + rows * column + row;
            if (c == 13) {
                shell::popup_close(screen_x(345), screen_y(16));
                const char* entry = library_names[static_cast<std::size_t>(i)].data();
                std::memset(timbre_name, 0, sizeof timbre_name);
                std::memcpy(timbre_name, entry, strnlen(entry, name_size));
                return i + 1;
            }
            if (c == 27) {
                shell::popup_close(screen_x(345), screen_y(16));
                return 0;
            }
            if (c != 0) {
                unused_key();
                continue;
            }
            switch (platform::key_scan(key)) {
            case platform::scan::up:
                lay_bar(bar, column, row);
                row = (row + rows - 1) % rows;
                lay_bar(bar, column, row);
                break;
            case platform::scan::down:
                lay_bar(bar, column, row);
                row = (row + 1) % rows;
                lay_bar(bar, column, row);
                break;
            case platform::scan::left:
            case platform::scan::right:
                lay_bar(bar, column, row);
                column = 1 - column;
                lay_bar(bar, column, row);
                break;
            case platform::scan::pgup:
                page = (page + pages - 1) % pages;
                repaint_list_box();
                new_page = true;
                break;
            case platform::scan::pgdn:
                page = (page + 1) % pages;
                repaint_list_box();
                new_page = true;
                break;
            default: unused_key(); break;
            }
        }
    }
}

void load_timbre() {
    if (!library_open()) {
        shell::message_box(shell::message::no_library_open);
        return;
    }
    const int k = choose_entry();
    if (k == 0) return;
    current_slot = k - 1;

    platform::DosFile file =
        platform::dos_open_locked(library_path, platform::OpenMode::read, platform::LockKind::shared);
    if (!file) {
        shell::message_box(shell::message::file_not_found);
        library_name[0] = '\0';
        return;
    }
    // An empty entry: only the name and the slot change.
    if (record_count(file.length()) <= current_slot) return;
    timbre::TimbreData block;
    if (file.seek(data_offset(current_slot), platform::SeekFrom::start) != data_offset(current_slot) ||
        file.read(&block, sizeof block) != static_cast<long>(sizeof block)) {
        // Half a timbre is worse than none: keep the one being edited.
        shell::message_box(shell::message::timbre_not_loaded);
        return;
    }
    file.close();
    timbre::current_timbre = block;
    timbre::draw_timbre_values();
    timbre::draw_envelope_graph();
}

}  // namespace library
