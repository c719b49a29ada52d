// The PC of a test in this process: started through the one start the
// programs use, stopped at the end of the test (or by the next start).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/pc/pc.h"
#include "platform/pc/video_device.h"

namespace test {

// A headless PC with the adapter's screen and no MIDI interface.
inline platform::PcDescription headless_pc(platform::VideoAdapter adapter = platform::VideoAdapter::vga) {
    platform::PcDescription pc{.program = "test", .video = &platform::video_device};
    pc.settings.screen = platform::ScreenKind::headless;
    pc.settings.video = adapter;
    return pc;
}

// Starts pc in place of any before; the test fails when it does not start.
inline bool start_test_pc(platform::PcDescription pc = {.program = "test"}) {
    const platform::PcStart started = platform::start_pc(std::move(pc));
    EXPECT_TRUE(started.started) << started.error;
    return started.started;
}

// A PC for the lifetime of the object.
class VirtualPc {
public:
    explicit VirtualPc(platform::PcDescription pc = {.program = "test"}) { start_test_pc(std::move(pc)); }
    ~VirtualPc() { platform::stop_pc(); }
    VirtualPc(const VirtualPc&) = delete;
    VirtualPc& operator=(const VirtualPc&) = delete;
};

}  // namespace test
