// The interface's interrupt line is a machine setting: a program started with
// QDL55_MPU_IRQ finds its interface on that line.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "midi/mpu_driver.h"
#include "platform/machine/machine.h"
#include "platform/pc/midi_device.h"
#include "tests/support/virtual_pc.h"
#include "tests/support/harness.h"

namespace {

constexpr const char* child_marker = "QDL55_TEST_PROBE_CHILD";

// The hardware is built once per process, so each line gets a process of its
// own: this test run again with the setting, doing the probe.
void probe_as_child() {
    std::string error;
    const auto settings = platform::read_machine_settings(error);
    ASSERT_TRUE(settings) << error;
    ASSERT_TRUE(test::start_test_pc({.program = "test", .settings = *settings, .midi = &platform::midi_device}));
    const int line = midi::mpu_probe_irq(0x330);
    std::printf("probe found line %d\n", line);
    ASSERT_EQ(midi::mpu_install(0x330, line), 1);
    midi::mpu_reset();
    midi::mpu_uninstall();
}

TEST(MidiMachine, TheProbeFindsTheLineOfTheSetting) {
    if (std::getenv(child_marker)) {
        probe_as_child();
        return;
    }
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string filter = std::string("--gtest_filter=") +
                               ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "." +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const test::WorkFolder folder;
    struct Case {
        const char* setting;  // nothing: the default
        int line;
    };
    const Case cases[] = {{nullptr, 2}, {"2", 2}, {"3", 3}, {"5", 5}, {"7", 7}};
    for (const Case& c : cases) {
        std::map<std::string, std::string> env = {{child_marker, "1"}, {"QDL55_MIDI", "module"}};
        if (c.setting) env["QDL55_MPU_IRQ"] = c.setting;
        const test::RunResult r = test::run_command({self, filter}, env, folder.path());
        const std::string row = std::string("QDL55_MPU_IRQ=") + (c.setting ? c.setting : "(unset)");
        EXPECT_EQ(r.exit_code, 0) << row << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find("probe found line " + std::to_string(c.line) + "\n"), std::string::npos) << row << "\n"
                                                                                                      << r.out;
    }
}

TEST(MidiMachine, OnlyTheInterfacesLinesAreSettings) {
    for (const char* value : {"0", "1", "4", "6", "8", "22", "x"}) {
        setenv("QDL55_MPU_IRQ", value, 1);
        std::string error;
        EXPECT_FALSE(platform::read_machine_settings(error)) << value;
        EXPECT_NE(error.find("QDL55_MPU_IRQ"), std::string::npos) << value << ": " << error;
    }
    unsetenv("QDL55_MPU_IRQ");
}

TEST(MidiMachine, TheMidiSettingNamesAFarEndAndItsArgument) {
    using Kind = platform::MidiBackendKind;
    struct Case {
        const char* value;
        Kind kind;
        const char* argument;
    };
    const Case known[] = {
        {"module", Kind::module, ""},
        {"none", Kind::none, ""},
        {"device:/dev/midi1", Kind::device, "/dev/midi1"},
        {"device::", Kind::device, ":"},
        {"alsa", Kind::alsa, ""},
        {"alsa:", Kind::alsa, ""},
        {"alsa:Synth 1", Kind::alsa, "Synth 1"},
        {"jack", Kind::jack, ""},
        {"jack:a:b", Kind::jack, "a:b"},
        {"auto", Kind::automatic, ""},
    };
    for (const Case& c : known) {
        std::string error;
        const auto midi = platform::read_midi_setting(c.value, error);
        ASSERT_TRUE(midi) << c.value << ": " << error;
        EXPECT_EQ(midi->kind, c.kind) << c.value;
        EXPECT_EQ(midi->argument, c.argument) << c.value;
    }
    for (const char* value :
         {"", "device", "device:", "Module", "module:x", "none:", "alsa2", "jackd", "oss", "auto:x"}) {
        std::string error;
        EXPECT_FALSE(platform::read_midi_setting(value, error)) << value;
        EXPECT_EQ(error, "QDL55_MIDI=" + platform::shown(value) +
                             " is not known (use module, none, device:PATH, alsa, alsa:NAME, jack, jack:NAME or auto)");
    }
}

}  // namespace
