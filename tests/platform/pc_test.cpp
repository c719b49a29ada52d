// The PC as one start and one stop, in one process: the devices a
// description asks for, their order, a start that fails half-way, a reset,
// and PCs with other settings one after another.
#include "platform/pc/pc.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/bus/cpu.h"
#include "platform/bus/io_bus.h"
#include "platform/bus/pic8259.h"
#include "platform/midi/mpu401.h"
#include "platform/pc/midi_device.h"
#include "platform/pc/video_device.h"
#include "platform/video/ega_vga.h"
#include "tests/support/virtual_pc.h"

namespace {

using platform::PcDescription;
using platform::VideoAdapter;
namespace pic = platform::pic;
namespace mpu401 = platform::mpu401;

// Ports read 0xFF where no device answers.
bool answers(uint16_t port) { return platform::inb(port) != 0xFF; }

// The interface's next byte for the host, waited for (interrupts and the
// cable are on other threads); 0xFF when none comes.
uint8_t next_byte_for_host() {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (platform::inb(mpu401::status_port) & mpu401::status_input_empty) {
        if (std::chrono::steady_clock::now() > limit) return 0xFF;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return platform::inb(mpu401::data_port);
}

class Pc : public ::testing::Test {
protected:
    void TearDown() override { platform::stop_pc(); }
};

// What the hooks of two devices saw, in order, with whether the board's
// interrupt controller answered at the time.
std::vector<std::string> steps;
void note(const char* what) { steps.push_back(std::string(what) + (answers(pic::command_port) ? " +pic" : "")); }

const platform::PcDevice first{"first",
                               nullptr,
                               [](const PcDescription&, std::string&) { return note("first start"), true; },
                               [] { note("first flush"); },
                               [] { note("first stop"); },
                               [] { note("first close"); }};
const platform::PcDevice second{"second",
                                nullptr,
                                [](const PcDescription&, std::string&) { return note("second start"), true; },
                                [] { note("second flush"); },
                                [] { note("second stop"); },
                                [] { note("second close"); }};

TEST_F(Pc, DevicesStartInTheBoardsOrderAndEndInReverse) {
    steps.clear();
    ASSERT_TRUE(test::start_test_pc({.program = "test", .video = &first, .midi = &second}));
    EXPECT_TRUE(platform::pc_running());
    platform::stop_pc();
    EXPECT_FALSE(platform::pc_running());
    EXPECT_EQ(steps, (std::vector<std::string>{"first start +pic", "second start +pic", "first flush +pic",
                                               "second flush +pic", "second stop +pic", "first stop +pic",
                                               "second close +pic", "first close +pic"}));
    EXPECT_FALSE(answers(pic::command_port)) << "the board goes last";
}

TEST_F(Pc, EachStartMakesTheDevicesOfItsDescription) {
    struct Case {
        const char* name;
        bool video;
        VideoAdapter adapter;
        const char* midi;  // nullptr: no interface
        bool adapter_on_bus;
        bool interface_on_bus;
    };
    const std::vector<Case> cases = {
        {"VGA and the built-in module", true, VideoAdapter::vga, "module", true, true},
        {"EGA without MIDI", true, VideoAdapter::ega, nullptr, true, false},
        {"a CGA has no EGA registers", true, VideoAdapter::cga, "module", false, true},
        {"no screen, as the tool", false, VideoAdapter::vga, "module", false, true},
        {"QDL55_MIDI=none leaves 0x330 empty", true, VideoAdapter::hercules, "none", true, false},
    };
    for (const Case& c : cases) {
        PcDescription pc{.program = "test", .video = c.video ? &platform::video_device : nullptr};
        pc.settings.screen = platform::ScreenKind::headless;
        pc.settings.video = c.adapter;
        if (c.midi) {
            pc.midi = &platform::midi_device;
            pc.settings.midi = c.midi;
        }
        ASSERT_TRUE(test::start_test_pc(std::move(pc))) << c.name;
        const platform::EgaVga* adapter = platform::video_adapter();
        EXPECT_EQ(adapter != nullptr, c.adapter_on_bus) << c.name;
        if (adapter) {
            EXPECT_EQ(adapter->kind(), c.adapter) << c.name;
        }
        EXPECT_EQ(platform::pc_midi_interface() != nullptr, c.interface_on_bus) << c.name;
        EXPECT_EQ(answers(mpu401::status_port), c.interface_on_bus) << c.name;
        EXPECT_TRUE(answers(pic::command_port)) << c.name;
    }
    platform::stop_pc();
    EXPECT_EQ(platform::video_adapter(), nullptr);
    EXPECT_EQ(platform::pc_midi_interface(), nullptr);
    EXPECT_FALSE(answers(mpu401::status_port));
}

// A device that does not open fails the start; a file the settings name that
// cannot be used is a bad setting. Either way nothing stays on the bus.
TEST_F(Pc, AStartThatFailsTakesDownWhatHadStarted) {
    struct Case {
        const char* name;
        std::string platform::MachineSettings::*setting;
        const char* value;
        bool bad_setting;
        const char* named;  // in the error
    };
    const std::vector<Case> cases = {
        {"a device that does not open", &platform::MachineSettings::midi, "device:/nonexistent/midi", false,
         "/nonexistent/midi"},
        {"a log that cannot be written", &platform::MachineSettings::midi_log_path, "/nonexistent/folder/midi.log",
         true, "/nonexistent/folder/midi.log"},
    };
    for (const Case& c : cases) {
        PcDescription pc = test::headless_pc();
        pc.midi = &platform::midi_device;
        pc.settings.*c.setting = c.value;
        const platform::PcStart started = platform::start_pc(std::move(pc));
        EXPECT_FALSE(started.started) << c.name;
        EXPECT_EQ(started.bad_setting, c.bad_setting) << c.name;
        EXPECT_NE(started.error.find(c.named), std::string::npos) << c.name << ": " << started.error;
        EXPECT_FALSE(platform::pc_running()) << c.name;
        EXPECT_EQ(platform::video_adapter(), nullptr) << c.name;
        EXPECT_FALSE(answers(pic::command_port)) << c.name;
    }
}

TEST_F(Pc, AResetPutsTheBoardAndTheDevicesBackAsStarted) {
    PcDescription pc = test::headless_pc(VideoAdapter::ega);
    pc.midi = &platform::midi_device;
    ASSERT_TRUE(test::start_test_pc(std::move(pc)));
    const platform::cpu::InterruptHandler irq2 = platform::cpu::get_vector(pic::vector_base + 2);
    platform::cpu::set_vector(pic::vector_base + 2, [] {});
    platform::outb(pic::data_port, 0x00);
    platform::outb(mpu401::status_port, mpu401::command_uart_mode);

    std::string error;
    ASSERT_TRUE(platform::reset_pc(error)) << error;
    EXPECT_EQ(platform::cpu::get_vector(pic::vector_base + 2), irq2);
    EXPECT_EQ(platform::inb(pic::data_port), pic::bios_mask);
    ASSERT_NE(platform::video_adapter(), nullptr);
    EXPECT_EQ(platform::video_adapter()->kind(), VideoAdapter::ega);
    ASSERT_NE(platform::pc_midi_interface(), nullptr);
    // A fresh interface acknowledges a reset, which one in UART mode does not.
    platform::outb(mpu401::status_port, mpu401::command_reset);
    EXPECT_EQ(next_byte_for_host(), mpu401::acknowledge);
}

}  // namespace
