#include "fuzz/fuzz_machine.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>

#include "library/library_state.h"
#include "platform/video/graphics.h"
#include "platform/input/key_script.h"
#include "platform/input/keyboard.h"
#include "platform/machine/machine.h"
#include "shell/main_program.h"
#include "shell/shell.h"
#include "timbre/timbre_data.h"

namespace fuzz {

namespace fs = std::filesystem;

namespace {

constexpr int extra_key_limit = 5000;

std::deque<uint16_t> pending;
int extra_keys = 0;

const uint16_t esc = platform::make_key(platform::scan::esc, 27);

void feeder(bool wait) {
    if (!pending.empty()) {
        platform::keyboard().push(pending.front());
        pending.pop_front();
        return;
    }
    if (!wait) return;
    if (++extra_keys > extra_key_limit) {
        std::fputs("the code under test keeps asking for keys: it does not end\n", stderr);
        std::abort();
    }
    platform::keyboard().push(esc);
}

}  // namespace

void open_screen() {
    static bool opened = false;
    if (!opened) {
        opened = true;
        const fs::path folder = fs::temp_directory_path() / ("qdl55-fuzz-" + std::to_string(std::random_device{}()));
        fs::create_directories(folder);
        fs::current_path(folder);
        static char help_tag[10] = "0>>>>>";
        shell::help_context = help_tag;
        static char path[13];
        library::library_path = path;
        platform::MachineSettings settings;
        settings.screen = platform::ScreenKind::headless;
        settings.video = platform::VideoAdapter::vga;
        platform::set_machine(settings);
        shell::graphics_start();
        platform::keyboard().set_feeder(feeder);
    }
    platform::keyboard().flush();
    platform::cleardevice();
    timbre::current_timbre = {};
    shell::draw_main_screen();
}

void write_file(const std::string& name, const uint8_t* data, std::size_t size) {
    std::ofstream(name, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                  static_cast<std::streamsize>(size));
}

void feed_keys(std::vector<uint16_t> keys) {
    pending.assign(keys.begin(), keys.end());
    extra_keys = 0;
}

uint16_t key_for_byte(uint8_t byte) {
    static const std::vector<uint16_t> known = [] {
        std::vector<uint16_t> k;
        for (const char* name : {"enter", "esc", "backspace", "tab", "space", "up", "down", "left", "right", "pgup",
                                 "pgdn", "home", "end", "ins", "del", "f1", "f10"})
            k.push_back(*platform::key_for_name(name));
        for (char c = 'a'; c <= 'z'; ++c) k.push_back(platform::alt_letter_key(c));
        for (int c = 32; c < 127; ++c)
            if (auto key = platform::key_for_char(static_cast<char>(c))) k.push_back(*key);
        return k;
    }();
    return known[byte % known.size()];
}

}  // namespace fuzz
