#include "fuzz/fuzz_machine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "fuzz/scratch_folder.h"
#include "platform/input/key_script.h"
#include "platform/input/keyboard.h"
#include "platform/machine/machine.h"
#include "platform/pc/pc.h"
#include "platform/pc/video_device.h"
#include "platform/video/graphics.h"
#include "editor/main_program.h"
#include "editor/program_state.h"
#include "shell/shell.h"
#include "tests/support/scripted_keys.h"

namespace fuzz {

namespace fs = std::filesystem;

namespace {

constexpr int extra_key_limit = 5000;

int extra_keys = 0;

const uint16_t esc = platform::make_key(platform::scan::esc, 27);

// The input's keys one at a time, at every wait or poll; then Esc at every wait.
test::ScriptedKeys& scripted_keys() {
    // Never destroyed: the keyboard may still ask for keys while the process ends.
    static test::ScriptedKeys& keys = *new test::ScriptedKeys(test::ScriptedKeys::Handover::at_polls_too,
                                                              test::ScriptedKeys::WhenOut::leave_to_on_wait);
    return keys;
}

void esc_when_out() {
    if (!scripted_keys().all_taken()) return;
    if (++extra_keys > extra_key_limit) {
        std::fputs("the code under test keeps asking for keys: it does not end\n", stderr);
        std::abort();
    }
    platform::keyboard().push(esc);
}

}  // namespace

void start_fuzz_pc() {
    if (platform::pc_running()) return;
    platform::PcDescription pc{.program = "fuzz", .video = &platform::video_device};
    pc.settings.screen = platform::ScreenKind::headless;
    pc.settings.video = platform::VideoAdapter::vga;
    const platform::PcStart started = platform::start_pc(std::move(pc));
    if (!started.started) {
        std::fprintf(stderr, "the fuzz targets' PC does not start: %s\n", started.error.c_str());
        std::abort();
    }
}

void open_screen() {
    static bool opened = false;
    if (!opened) {
        opened = true;
        fs::current_path(scratch_folder("qdl55-fuzz"));
        // The libraries the inputs save are nobody's: no history of them.
        setenv("QDL55_STORE", "none", 1);
        start_fuzz_pc();
        scripted_keys().on_wait = esc_when_out;
    }
    platform::keyboard().flush();
    // Every input from the start state, on a screen opened afresh for it.
    editor::start_program_state();
    platform::closegraph();
    shell::graphics_start();
    std::strcpy(shell::help_context, "0>>>>>");  // as the main loop sets it before each command
    shell::draw_main_screen();
}

void write_file(const std::string& name, const uint8_t* data, std::size_t size) {
    std::ofstream(name, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void feed_keys(std::vector<uint16_t> keys) {
    scripted_keys().clear();
    scripted_keys().one_by_one(keys);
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
