// The shell's screen run in this process: a headless VGA machine with its
// graphics started and an empty keyboard, closed again after each case.
#pragma once

#include <gtest/gtest.h>

#include "platform/input/keyboard.h"
#include "platform/machine/machine.h"
#include "platform/video/graphics.h"
#include "editor/program_state.h"
#include "shell/shell.h"

namespace test {

class HeadlessScreen : public ::testing::Test {
protected:
    void SetUp() override {
        platform::MachineSettings settings;
        settings.screen = platform::ScreenKind::headless;
        settings.video = platform::VideoAdapter::vga;
        platform::set_machine(settings);
        editor::start_program_state();
        shell::graphics_start();
        platform::keyboard().flush();
    }
    void TearDown() override {
        platform::keyboard().set_feeder(nullptr);
        platform::keyboard().flush();
        platform::closegraph();
    }
};

}  // namespace test
