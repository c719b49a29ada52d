#include "tests/support/editor_fixture.h"

#include <fstream>
#include <random>
#include <stdexcept>

#include "platform/video/graphics.h"
#include "platform/input/keyboard.h"
#include "platform/machine/speaker.h"
#include "shell/main_program.h"
#include "shell/shell.h"
#include "timbre/timbre_data.h"

namespace test {

namespace fs = std::filesystem;

void EditorFixture::SetUp() {
    previous_ = fs::current_path();
    std::random_device rd;
    folder_ = fs::temp_directory_path() / ("qdl55-editor-" + std::to_string(rd()));
    fs::create_directories(folder_);
    fs::current_path(folder_);

    static char help_tag[10];
    shell::help_context = help_tag;
    shell::modified_mark = 0;
    timbre::current_timbre = {};
    platform::keyboard().flush();
    platform::keyboard().set_feeder([this](bool wait) {
        if (on_key_wait) on_key_wait();
        if (steps_.empty()) {
            if (wait) throw std::runtime_error("the code waited for a key the test did not give");
            return;
        }
        const std::vector<uint16_t> step = steps_.front();
        steps_.pop_front();
        for (uint16_t k : step) platform::keyboard().push(k);
    });
    platform::set_speaker_output({[this](unsigned hz) {
                                      if (hz == 0) return;
                                      beeps_.push_back(hz);
                                      if (on_beep) on_beep(hz);
                                  },
                                  false});
}

void EditorFixture::TearDown() {
    on_key_wait = nullptr;
    on_beep = nullptr;
    platform::keyboard().set_feeder(nullptr);
    platform::set_speaker_output({});
    platform::closegraph();
    fs::current_path(previous_);
    std::error_code ec;
    fs::remove_all(folder_, ec);
}

void EditorFixture::start_screen(platform::VideoAdapter adapter) {
    platform::MachineSettings settings;
    settings.screen = platform::ScreenKind::headless;
    settings.video = adapter;
    platform::set_machine(settings);
    shell::graphics_start();
    shell::draw_main_screen();
}

void EditorFixture::keys(const std::string& script) {
    platform::ScriptError error;
    auto parsed = platform::parse_key_script(script, error);
    if (!parsed) throw std::runtime_error("bad test keys: " + error.message);
    for (const platform::ScriptStep& s : parsed->steps) {
        const auto keys = parsed->keys(s);
        steps_.emplace_back(keys.begin(), keys.end());
    }
}

void EditorFixture::write_file(const std::string& name, const std::string& bytes) {
    std::ofstream(folder_ / name, std::ios::binary) << bytes;
}

int EditorFixture::beeps_at(unsigned hz) const {
    int n = 0;
    for (unsigned b : beeps_) n += b == hz;
    return n;
}

}  // namespace test
