#include "tests/support/editor_fixture.h"

#include <fstream>
#include <stdexcept>

#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "platform/speaker.h"
#include "shell/main_program.h"
#include "shell/program_state.h"
#include "shell/shell.h"
#include "timbre/timbre_data.h"

namespace test {

void EditorFixture::SetUp() {
    scratch_.emplace("qdl55-editor");

    shell::start_program_state();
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
    scratch_.reset();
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
    std::ofstream(scratch_->path() / name, std::ios::binary) << bytes;
}

int EditorFixture::beeps_at(unsigned hz) const {
    int n = 0;
    for (unsigned b : beeps_) n += b == hz;
    return n;
}

}  // namespace test
