// The MPU-401 driver against the emulated interrupt controller and
// interfaces: genuine ones on lines of a test's choice, and scripted ones for
// the answers a genuine interface does not give.
#include "midi/mpu_driver.h"

#include <atomic>
#include <vector>

#include <gtest/gtest.h>

#include "tests/platform/midi_hardware.h"

namespace {

using midi_test::bit;
namespace pic = platform::pic;
namespace mpu401 = platform::mpu401;
namespace cpu = platform::cpu;

constexpr uint16_t genuine_base = 0x300;
constexpr uint16_t scripted_base = 0x310;
constexpr uint16_t empty_base = 0x320;  // nothing answers there

uint8_t vector_of(int line) { return static_cast<uint8_t>(pic::vector_base + line); }

// Stands for whatever had the vector before the driver: counts, and leaves
// the end of interrupt to whoever owns the line.
std::atomic<int> previous_calls{0};
void previous_handler() { ++previous_calls; }

// Uninstalls before the interface and the saved vector declared ahead of it go.
struct UninstallAtEnd {
    ~UninstallAtEnd() { midi::mpu_uninstall(); }
};

std::vector<int> take_all() {
    std::vector<int> bytes;
    for (int b = midi::mpu_get_byte(); b >= 0; b = midi::mpu_get_byte()) bytes.push_back(b);
    return bytes;
}

class MpuDriver : public ::testing::Test {
protected:
    void SetUp() override {
        midi_test::start_interrupt_controller();
        platform::outb(pic::data_port, pic::bios_mask);
        reset_driver();
        previous_calls = 0;
    }
    void TearDown() override {
        reset_driver();
        EXPECT_TRUE(cpu::interrupts_enabled());
    }
    static void reset_driver() {
        midi::mpu_uninstall();
        midi::mpu_set_receive_hook(midi::mpu_discard_byte);
        midi::mpu_clear_buffer();
    }
    midi_test::MaskGuard mask_;
};

TEST_F(MpuDriver, TheRingBufferWrapsAndDropsWhatDoesNotFit) {
    EXPECT_EQ(midi::mpu_get_byte(), -1);
    auto pattern = [](int i) { return static_cast<uint8_t>(i % 251); };

    for (int i = 0; i < 1024; ++i) midi::mpu_store_byte(pattern(i));
    midi::mpu_store_byte(0xEE);  // full: this one is dropped
    EXPECT_EQ(midi::mpu.receive_count.load(), 1024);
    std::vector<int> expected;
    for (int i = 0; i < 1024; ++i) expected.push_back(pattern(i));
    EXPECT_EQ(take_all(), expected);
    EXPECT_EQ(midi::mpu.read_position, 0);
    EXPECT_EQ(midi::mpu.write_position, 0);
    EXPECT_EQ(midi::mpu_get_byte(), -1);

    // Across the end of the array.
    for (int i = 0; i < 1000; ++i) midi::mpu_store_byte(0);
    EXPECT_EQ(take_all().size(), 1000u);
    expected.clear();
    for (int i = 0; i < 100; ++i) {
        midi::mpu_store_byte(pattern(i + 7));
        expected.push_back(pattern(i + 7));
    }
    EXPECT_EQ(take_all(), expected);
    EXPECT_EQ(midi::mpu.read_position, 76);
    EXPECT_EQ(midi::mpu.write_position, 76);

    midi::mpu_store_byte(1);
    midi::mpu_clear_buffer();
    EXPECT_EQ(midi::mpu_get_byte(), -1);
    EXPECT_EQ(midi::mpu.read_position, 0);
}

TEST_F(MpuDriver, OnlyTheAcknowledgementStaysOutOfTheHook) {
    constexpr uint8_t command = 0x3F;
    struct Case {
        const char* name;
        midi::ReceiveHook hook;
        std::vector<uint8_t> answer;
        int result;
        std::vector<int> stored;
    };
    const Case cases[] = {
        {"acknowledged", midi::mpu_store_byte, {0xFE}, 1, {}},
        {"a byte before the acknowledgement", midi::mpu_store_byte, {0x90, 0xFE}, 1, {0x90}},
        {"bytes before it, dropped by the hook", midi::mpu_discard_byte, {0x90, 0x3C, 0xFE}, 1, {}},
        {"never acknowledged", midi::mpu_store_byte, {0x90, 0x3C}, 0, {0x90, 0x3C}},
        {"no answer at all", midi::mpu_store_byte, {}, 0, {}},
    };
    constexpr int line = 5;
    midi_test::ScriptedInterface card(scripted_base, line);
    ASSERT_EQ(midi::mpu_install(scripted_base, line), 1);
    for (const Case& c : cases) {
        card.answer(command, c.answer);
        midi::mpu_set_receive_hook(c.hook);
        EXPECT_EQ(midi::mpu_send_command(command), c.result) << c.name;
        EXPECT_TRUE(cpu::interrupts_enabled()) << c.name;
        EXPECT_EQ(take_all(), c.stored) << c.name;
    }
    midi::mpu_uninstall();
}

TEST_F(MpuDriver, SendCommandKeepsACallersDisabledInterruptsDisabled) {
    constexpr int line = 3;
    midi_test::ScriptedInterface card(scripted_base, line);
    ASSERT_EQ(midi::mpu_install(scripted_base, line), 1);
    cpu::disable_interrupts();
    const int result = midi::mpu_send_command(0x3F);
    const bool still_disabled = !cpu::interrupts_enabled();
    cpu::enable_interrupts();
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(still_disabled);
    midi::mpu_uninstall();
}

TEST_F(MpuDriver, AnInterruptWithoutAWaitingByteGoesToThePreviousHandler) {
    constexpr int line = 5;
    midi_test::VectorGuard vector(vector_of(line));
    cpu::set_vector(vector_of(line), previous_handler);
    midi_test::ScriptedInterface card(scripted_base, line);
    const UninstallAtEnd uninstall;
    ASSERT_EQ(midi::mpu_install(scripted_base, line), 1);
    midi::mpu_set_receive_hook(midi::mpu_store_byte);
    platform::Pic8259& master = platform::master_pic();

    master.raise_line(line);  // another device on the line
    ASSERT_TRUE(midi_test::eventually([] { return previous_calls == 1; }));
    master.lower_line(line);
    EXPECT_EQ(master.in_service_register(), bit(line)) << "the driver sent an end of interrupt";
    EXPECT_EQ(midi::mpu_get_byte(), -1);
    platform::outb(pic::command_port, static_cast<uint8_t>(pic::ocw2_specific_eoi + line));

    // The interface's own byte: stored, and the driver ends the interrupt.
    card.put_for_host(0x42);
    ASSERT_TRUE(midi_test::eventually([] { return midi::mpu.receive_count.load() == 1; }));
    EXPECT_EQ(midi::mpu_get_byte(), 0x42);
    EXPECT_TRUE(midi_test::eventually([&] { return master.in_service_register() == 0; }));
    EXPECT_EQ(previous_calls, 1);
    midi::mpu_uninstall();
}

TEST_F(MpuDriver, ASecondInstallChangesNothingButTheHook) {
    constexpr int line = 3;
    midi_test::VectorGuard vector(vector_of(line));
    cpu::set_vector(vector_of(line), previous_handler);
    midi_test::ScriptedInterface card(scripted_base, line);
    const UninstallAtEnd uninstall;
    ASSERT_EQ(midi::mpu_install(scripted_base, line), 1);
    EXPECT_EQ(cpu::get_vector(vector_of(line)), midi::mpu_interrupt_handler);
    const int accesses = card.accesses();
    const uint8_t mask = platform::master_pic().mask_register();

    midi::mpu_set_receive_hook(midi::mpu_store_byte);
    EXPECT_EQ(midi::mpu_install(scripted_base, line), 1);
    EXPECT_EQ(midi::mpu.receive_hook.load(), midi::mpu_discard_byte);
    EXPECT_EQ(card.accesses(), accesses);
    EXPECT_EQ(platform::master_pic().mask_register(), mask);
    EXPECT_EQ(cpu::get_vector(vector_of(line)), midi::mpu_interrupt_handler);

    midi::mpu_uninstall();
    EXPECT_EQ(cpu::get_vector(vector_of(line)), previous_handler) << "the first install's previous handler";
}

TEST_F(MpuDriver, UninstallTwiceTouchesNothingTheSecondTime) {
    constexpr int line = 5;
    midi_test::ScriptedInterface card(scripted_base, line);
    const auto before = cpu::get_vector(vector_of(line));
    ASSERT_EQ(midi::mpu_install(scripted_base, line), 1);
    const int resets = card.commands(mpu401::command_reset);
    midi::mpu_uninstall();
    EXPECT_EQ(card.commands(mpu401::command_reset), resets + 1);
    EXPECT_EQ(cpu::get_vector(vector_of(line)), before);
    EXPECT_EQ(midi::mpu.driver_installed, 0);

    const int accesses = card.accesses();
    const uint8_t mask = platform::master_pic().mask_register();
    cpu::set_vector(vector_of(line), previous_handler);  // would be overwritten by a second restore
    midi::mpu_uninstall();
    EXPECT_EQ(card.accesses(), accesses);
    EXPECT_EQ(platform::master_pic().mask_register(), mask);
    EXPECT_EQ(cpu::get_vector(vector_of(line)), previous_handler);
    EXPECT_EQ(midi::mpu.driver_installed, 0);
    cpu::set_vector(vector_of(line), before);
}

TEST_F(MpuDriver, UninstallPutsTheMaskBitBackAsItWas) {
    constexpr uint8_t others = 0x5A;  // a pattern on the other lines that must survive
    struct Case {
        int line;
        bool masked_before;
    };
    const Case cases[] = {{2, false}, {2, true}, {5, false}, {5, true}, {7, true}, {3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "line " << c.line << (c.masked_before ? " masked" : " unmasked"));
        midi_test::ScriptedInterface card(scripted_base, c.line);
        const auto before = static_cast<uint8_t>((others & ~bit(c.line)) | (c.masked_before ? bit(c.line) : 0));
        platform::outb(pic::data_port, before);
        ASSERT_EQ(midi::mpu_install(scripted_base, c.line), 1);
        EXPECT_EQ(platform::master_pic().mask_register(), before & ~bit(c.line));
        midi::mpu_uninstall();
        EXPECT_EQ(platform::master_pic().mask_register(), before);
    }
}

TEST_F(MpuDriver, InstallNeedsAnyByteAfterTheVersionRequest) {
    struct Case {
        const char* name;
        std::vector<uint8_t> version_answer;
        int installed;
    };
    const Case cases[] = {
        {"a genuine answer", {0xFE, 0x15}, 1},
        {"a version byte of 0", {0xFE, 0x00}, 1},
        {"a version byte that looks like an acknowledgement", {0xFE, 0xFE}, 1},
        {"acknowledged, no version byte", {0xFE}, 0},
        {"silent", {}, 0},
    };
    constexpr int line = 7;
    const auto vector_before = cpu::get_vector(vector_of(line));
    for (const Case& c : cases) {
        midi_test::ScriptedInterface card(scripted_base, line);
        card.answer(mpu401::command_version, c.version_answer);
        const uint8_t mask = platform::master_pic().mask_register();
        EXPECT_EQ(midi::mpu_install(scripted_base, line), c.installed) << c.name;
        EXPECT_EQ(midi::mpu.driver_installed, c.installed) << c.name;
        EXPECT_EQ(midi::mpu.receive_hook.load(), midi::mpu_discard_byte) << c.name;
        if (!c.installed) {
            EXPECT_EQ(cpu::get_vector(vector_of(line)), vector_before) << c.name;
            EXPECT_EQ(platform::master_pic().mask_register(), mask) << c.name;
            EXPECT_EQ(card.commands(mpu401::command_reset), 2) << c.name << ": install's and uninstall's";
        }
        midi::mpu_uninstall();
    }
}

TEST_F(MpuDriver, ProbeFindsTheInterfacesLine) {
    for (int line : {2, 3, 5, 7}) {
        SCOPED_TRACE(::testing::Message() << "line " << line);
        midi_test::EmulatedInterface card(genuine_base, line);
        const uint8_t mask = platform::master_pic().mask_register();
        EXPECT_EQ(midi::mpu_probe_irq(genuine_base), line);
        EXPECT_EQ(platform::master_pic().mask_register(), mask);
        EXPECT_TRUE(midi_test::eventually([line] {
            return platform::master_pic().in_service_register() == 0 &&
                   (platform::master_pic().request_register() & bit(line)) == 0;
        }));
        EXPECT_EQ(platform::inb(genuine_base + 1) & mpu401::status_input_empty, mpu401::status_input_empty)
            << "the acknowledgement was taken";
        // And the line it found is the one to install on.
        EXPECT_EQ(midi::mpu_install(genuine_base, line), 1);
        midi::mpu_uninstall();
    }
}

TEST_F(MpuDriver, ProbeCountsATryWithTwoLinesRequestingAsFailed) {
    struct Case {
        const char* name;
        int line, other_line;
        int other_requests;  // resets during which the other line requests too
        int found;
        int resets;
    };
    const Case cases[] = {
        {"during the first try", 7, 3, 1, 7, 2},
        {"during the first try, with line 2", 2, 5, 1, 2, 2},
        {"during four tries", 5, 7, 4, 5, 5},
        {"during every try", 3, 2, 5, 0, 5},
    };
    for (const Case& c : cases) {
        midi_test::EmulatedInterface card(genuine_base, c.line);
        int resets = 0;
        card.on_command = [&](uint8_t command) {
            if (command != mpu401::command_reset) return;
            if (++resets <= c.other_requests) platform::master_pic().raise_line(c.other_line);
            else platform::master_pic().lower_line(c.other_line);
        };
        const uint8_t mask = platform::master_pic().mask_register();
        EXPECT_EQ(midi::mpu_probe_irq(genuine_base), c.found) << c.name;
        EXPECT_EQ(resets, c.resets) << c.name;
        EXPECT_EQ(platform::master_pic().mask_register(), mask) << c.name;
        card.on_command = nullptr;
        platform::master_pic().lower_line(c.other_line);
    }
}

TEST_F(MpuDriver, ProbeWithoutAnInterfaceGivesUpAfterFiveTries) {
    int resets = 0, data_reads = 0;
    platform::PortRegistration nothing(platform::PortHandler{empty_base, 2,
                                                             [&](uint16_t port) {
                                                                 if (port == empty_base) ++data_reads;
                                                                 return uint8_t{0xFF};
                                                             },
                                                             [&](uint16_t port, uint8_t value) {
                                                                 if (port == empty_base + 1 &&
                                                                     value == mpu401::command_reset)
                                                                     ++resets;
                                                             }});
    const uint8_t mask = platform::master_pic().mask_register();
    EXPECT_EQ(midi::mpu_probe_irq(empty_base), 0);
    EXPECT_EQ(resets, 5);
    EXPECT_EQ(data_reads, 6) << "one per try and one at the end";
    EXPECT_EQ(platform::master_pic().mask_register(), mask);
}

TEST_F(MpuDriver, InstalledOnAGenuineInterfaceBytesGoOutAndComeInByInterrupt) {
    constexpr int line = 5;
    midi_test::EmulatedInterface card(genuine_base, line);
    ASSERT_EQ(midi::mpu_install(genuine_base, midi::mpu_probe_irq(genuine_base)), 1);
    EXPECT_EQ(midi::mpu_send_command(mpu401::command_uart_mode), 1);

    const std::vector<uint8_t> out = {0xF0, 0x41, 0x10, 0x2B, 0x11, 0x10, 0x10, 0x00, 0x00, 0x00, 0x32, 0x2E, 0xF7};
    for (uint8_t b : out) EXPECT_EQ(midi::mpu_put_byte(b), 1);
    EXPECT_TRUE(midi_test::eventually([&] { return card.far_end().received().size() == out.size(); }));
    EXPECT_EQ(card.far_end().received(), out);

    std::vector<uint8_t> in(60);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 3);
    midi::mpu_set_receive_hook(midi::mpu_store_byte);
    card.far_end().answer(in);
    std::vector<uint8_t> got;
    EXPECT_TRUE(midi_test::eventually([&] {
        for (int b = midi::mpu_get_byte(); b >= 0; b = midi::mpu_get_byte()) got.push_back(static_cast<uint8_t>(b));
        return got.size() >= in.size();
    }));
    EXPECT_EQ(got, in);

    EXPECT_EQ(midi::mpu_reset(), 0) << "a genuine interface does not acknowledge a reset in UART mode";
    EXPECT_EQ(card.mpu().mode(), platform::MpuMode::intelligent);
    midi::mpu_uninstall();
}

}  // namespace
