#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/video/graphics.h"
#include "platform/input/key_script.h"
#include "platform/input/keyboard.h"
#include "platform/machine/machine.h"
#include "editor/main_program.h"
#include "shell/shell.h"
#include "tests/tones/tone_fixture.h"
#include "tones/tones.h"

namespace {

using platform::VideoAdapter;

std::vector<unsigned> cells(int x, int y, int count) {
    std::vector<unsigned> px;
    for (int dy = 0; dy < 8; ++dy)
        for (int dx = 0; dx < 8 * count; ++dx) px.push_back(platform::getpixel(x + dx, y + dy));
    return px;
}

std::vector<unsigned> whole_screen() {
    std::vector<unsigned> px;
    for (int y = 0; y <= platform::getmaxy(); ++y)
        for (int x = 0; x <= platform::getmaxx(); ++x) px.push_back(platform::getpixel(x, y));
    return px;
}

uint16_t key(const char* name) {
    const auto k = name[0] != '\0' && name[1] == '\0' ? platform::key_for_char(name[0]) : platform::key_for_name(name);
    if (!k) throw std::logic_error(std::string("no key ") + name);
    return *k;
}

class ToneList : public test::ToneFixture {
protected:
    // Runs the list; before each key is handed over, look() sees the screen.
    void run_list(const std::vector<uint16_t>& list_keys, const std::function<void(std::size_t)>& look) {
        scripted_.set_handover(test::ScriptedKeys::Handover::at_waits);
        scripted_.one_by_one(list_keys);
        const std::size_t first = scripted_.steps_taken();
        scripted_.on_wait = [&] {
            const std::size_t next = scripted_.steps_taken() - first;
            if (next < list_keys.size()) look(next);
        };
        tones::show_tone_list();
        scripted_.on_wait = nullptr;
        EXPECT_TRUE(scripted_.all_taken()) << "the list closed early";
    }

    // What tone n's entry of the list looks like, drawn where the list draws it.
    std::vector<unsigned> as_listed(int n) {
        const int column = (n - 1) % 32 / 16, row = (n - 1) % 16;
        const int x = 355 + 132 * column, y = 20 + 13 * row;
        const int colour = platform::getcolor();
        platform::setcolor(3);
        shell::field_print(17, x, y, "%3d. %s", n, tones::tone_names[static_cast<std::size_t>(n - 1)].data());
        platform::setcolor(colour);
        return cells(x, y, compared_cells);
    }
    std::vector<unsigned> shown(int n) {
        const int column = (n - 1) % 32 / 16, row = (n - 1) % 16;
        return cells(355 + 132 * column, 20 + 13 * row, compared_cells);
    }
    // A left entry's 17th cell lies under the right column's first: the right
    // column draws over it, so it is not the left entry's to compare.
    static constexpr int compared_cells = 16;
};

TEST_F(ToneList, PagesWrapBothWays) {
    start_screen(VideoAdapter::vga);
    tones::neutral_tables(tones::tone_names, tones::tone_types);

    // The page each key finds on the screen, and the key pressed there.
    struct Step {
        int page;
        const char* key;
    };
    const std::vector<Step> steps = {{0, "pgup"}, {3, "pgdn"}, {0, "pgdn"}, {1, "pgdn"},
                                     {2, "pgdn"}, {3, "pgdn"}, {0, "esc"}};
    std::vector<uint16_t> list_keys;
    for (const Step& s : steps) list_keys.push_back(key(s.key));
    run_list(list_keys, [&](std::size_t i) {
        const int first = 32 * steps[i].page + 1;
        SCOPED_TRACE("page " + std::to_string(steps[i].page));
        // The corners of both columns, all read before any is redrawn for comparison.
        const std::array<int, 4> corners = {first, first + 15, first + 16, first + 31};
        std::array<std::vector<unsigned>, 4> before;
        for (std::size_t k = 0; k < corners.size(); ++k) before[k] = shown(corners[k]);
        for (std::size_t k = 0; k < corners.size(); ++k)
            EXPECT_EQ(before[k], as_listed(corners[k])) << "tone " << corners[k];
    });
    EXPECT_TRUE(all_keys_taken());
}

TEST_F(ToneList, AnyOtherKeyClosesAndRestoresTheScreen) {
    for (const VideoAdapter adapter : {VideoAdapter::vga, VideoAdapter::hercules}) {
        for (const char* name : {"esc", "enter", "x", "space", "up", "home", "f1"}) {
            SCOPED_TRACE(name);
            start_screen(adapter);
            tones::neutral_tables(tones::tone_names, tones::tone_types);
            const auto before = whole_screen();
            bool drawn = false;
            run_list({key(name)}, [&](std::size_t) { drawn = whole_screen() != before; });
            EXPECT_TRUE(drawn);
            EXPECT_EQ(whole_screen(), before);
        }
    }
}

TEST_F(ToneList, MenuListsTheChosenCard) {
    start_screen(VideoAdapter::hercules);
    write_file("tone4.dat", test::distinct_tone_file('4'));
    keys("t 4 enter esc");
    editor::tones_menu();
    EXPECT_TRUE(all_keys_taken());
    EXPECT_EQ(tones::tone_names[127], test::entry(test::distinct_name('4', 128)));
}

}  // namespace
