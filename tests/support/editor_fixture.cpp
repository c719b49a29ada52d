#include "tests/support/editor_fixture.h"

#include <fstream>

#include "platform/video/graphics.h"
#include "platform/input/keyboard.h"
#include "platform/machine/speaker.h"
#include "editor/main_program.h"
#include "editor/program_state.h"
#include "shell/shell.h"
#include "tests/support/virtual_pc.h"
#include "timbre/timbre_data.h"

namespace test {

void EditorFixture::SetUp() {
    scratch_.emplace("qdl55-editor");

    editor::start_program_state();
    platform::keyboard().flush();
    // Asked for a key, waiting or not: the test looks first, then the next step comes.
    scripted_.on_wait = [this] {
        if (on_key_wait) on_key_wait();
    };
    scripted_.on_poll = scripted_.on_wait;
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
    platform::set_speaker_output({});
    platform::closegraph();
    platform::stop_pc();
    scratch_.reset();
}

void EditorFixture::open_screen(platform::VideoAdapter adapter) {
    start_test_pc(headless_pc(adapter));
    shell::graphics_start();
}

void EditorFixture::start_screen(platform::VideoAdapter adapter) {
    open_screen(adapter);
    shell::draw_main_screen();
}

void EditorFixture::keys(const std::string& script) { scripted_.script(script); }

void EditorFixture::write_file(const std::string& name, const std::string& bytes) {
    std::ofstream(scratch_->path() / name, std::ios::binary) << bytes;
}

int EditorFixture::beeps_at(unsigned hz) const {
    int n = 0;
    for (unsigned b : beeps_) n += b == hz;
    return n;
}

}  // namespace test
