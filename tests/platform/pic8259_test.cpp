// The 8259 interrupt controller: on its own through its ports, and as the
// master controller delivering requests through the CPU's vectors.
#include "platform/bus/pic8259.h"

#include <array>
#include <atomic>
#include <optional>

#include <gtest/gtest.h>

#include "platform/bus/cpu.h"
#include "platform/bus/io_bus.h"
#include "tests/platform/midi_hardware.h"

namespace {

using midi_test::bit;
using platform::Pic8259;
namespace pic = platform::pic;

// Every line unmasked.
void unmask_all(Pic8259& c) { c.write(pic::data_port, 0x00); }

TEST(Pic8259, AMaskedRequestIsRecordedButWaitsForItsUnmasking) {
    Pic8259 c;
    c.write(pic::data_port, 0xFF & ~bit(6));
    EXPECT_EQ(c.read(pic::data_port), 0xFF & ~bit(6));
    c.raise_line(4);
    EXPECT_EQ(c.request_register(), bit(4));
    EXPECT_FALSE(c.has_deliverable());
    EXPECT_EQ(c.acknowledge(), std::nullopt);
    c.write(pic::data_port, 0xFF & ~bit(4));
    EXPECT_EQ(c.acknowledge(), 4);
    EXPECT_EQ(c.in_service_register(), bit(4));
    EXPECT_EQ(c.request_register(), 0);
}

TEST(Pic8259, RequestRegisterAfter0AAndInServiceRegisterAfter0B) {
    Pic8259 c;
    unmask_all(c);
    c.raise_line(3);
    ASSERT_EQ(c.acknowledge(), 3);
    c.raise_line(5);  // waits behind 3
    c.write(pic::command_port, pic::ocw3_read_irr);
    EXPECT_EQ(c.read(pic::command_port), bit(5));
    EXPECT_EQ(c.read(pic::command_port), bit(5)) << "the choice holds for further reads";
    c.write(pic::command_port, pic::ocw3_read_isr);
    EXPECT_EQ(c.read(pic::command_port), bit(3));
    c.write(pic::command_port, pic::ocw3_read_irr);
    EXPECT_EQ(c.read(pic::command_port), bit(5));
}

TEST(Pic8259, EndOfInterruptCommands) {
    struct Case {
        const char* name;
        std::array<int, 3> in_service;  // lines acknowledged in this order, -1 for none
        uint8_t command;
        uint8_t isr_after;
    };
    const Case cases[] = {
        {"non-specific ends the highest in service", {5, 1, -1}, pic::ocw2_nonspecific_eoi, bit(5)},
        {"non-specific with one in service", {6, -1, -1}, pic::ocw2_nonspecific_eoi, 0},
        {"specific ends the lower one", {5, 1, -1}, static_cast<uint8_t>(pic::ocw2_specific_eoi + 5), bit(1)},
        {"specific ends the higher one", {5, 1, -1}, static_cast<uint8_t>(pic::ocw2_specific_eoi + 1), bit(5)},
        {"specific for a line not in service", {5, -1, -1}, static_cast<uint8_t>(pic::ocw2_specific_eoi + 2), bit(5)},
        {"non-specific with nothing in service", {-1, -1, -1}, pic::ocw2_nonspecific_eoi, 0},
    };
    for (const Case& c : cases) {
        Pic8259 p;
        unmask_all(p);
        for (int line : c.in_service) {
            if (line < 0) break;
            p.raise_line(line);
            ASSERT_EQ(p.acknowledge(), line) << c.name;
        }
        p.write(pic::command_port, c.command);
        EXPECT_EQ(p.in_service_register(), c.isr_after) << c.name;
    }
}

TEST(Pic8259, ALowerLineWaitsWhileAHigherIsInService) {
    Pic8259 c;
    unmask_all(c);
    c.raise_line(2);
    ASSERT_EQ(c.acknowledge(), 2);
    c.raise_line(4);
    EXPECT_FALSE(c.has_deliverable()) << "4 is below 2";
    c.raise_line(2);
    EXPECT_EQ(c.acknowledge(), std::nullopt) << "nor does 2 interrupt itself";
    c.raise_line(0);
    EXPECT_EQ(c.acknowledge(), 0) << "a higher line is served at once";
    c.write(pic::command_port, pic::ocw2_nonspecific_eoi);  // ends 0
    EXPECT_EQ(c.acknowledge(), std::nullopt);
    c.write(pic::command_port, pic::ocw2_nonspecific_eoi);  // ends 2
    EXPECT_EQ(c.acknowledge(), 2) << "2's second request before 4";
    c.write(pic::command_port, pic::ocw2_nonspecific_eoi);
    EXPECT_EQ(c.acknowledge(), 4);
}

TEST(Pic8259, ALineLoweredBeforeItsAcknowledgementWithdrawsTheRequest) {
    Pic8259 c;
    unmask_all(c);
    c.raise_line(7);
    c.lower_line(7);
    EXPECT_EQ(c.request_register(), 0);
    EXPECT_EQ(c.acknowledge(), std::nullopt);

    c.raise_line(7);
    ASSERT_EQ(c.acknowledge(), 7);
    c.lower_line(7);
    EXPECT_EQ(c.in_service_register(), bit(7)) << "once taken, lowering the line changes nothing";
}

TEST(Pic8259, InitialisationWords) {
    struct Case {
        const char* name;
        std::vector<uint8_t> words;  // ICW1 on the command port, the rest on the data port
        uint8_t vector_base;
    };
    const Case cases[] = {
        {"cascaded with ICW4", {0x11, 0x50, 0x04, 0x01}, 0x50},
        {"single with ICW4 (the XT's)", {0x13, 0x08, 0x09}, 0x08},
        {"single without ICW4", {0x12, 0x68}, 0x68},
        {"cascaded without ICW4", {0x10, 0x20, 0x04}, 0x20},
    };
    for (const Case& c : cases) {
        Pic8259 p;
        p.write(pic::command_port, c.words[0]);
        EXPECT_EQ(p.mask_register(), 0) << c.name << ": ICW1 clears the mask";
        for (std::size_t i = 1; i < c.words.size(); ++i) p.write(pic::data_port, c.words[i]);
        EXPECT_EQ(p.vector_base(), c.vector_base) << c.name;
        // After the last word the data port is the mask register again.
        p.write(pic::data_port, 0xB5);
        EXPECT_EQ(p.mask_register(), 0xB5) << c.name;
    }
}

// The master controller with the CPU: line n comes in through vector n + 8.
std::array<std::atomic<int>, 8> hits;
template <int line>
void counting_handler() {
    ++hits[line];
    platform::outb(pic::command_port, pic::ocw2_nonspecific_eoi);
}
constexpr std::array<platform::cpu::InterruptHandler, 8> handlers = {
    counting_handler<0>, counting_handler<1>, counting_handler<2>, counting_handler<3>,
    counting_handler<4>, counting_handler<5>, counting_handler<6>, counting_handler<7>};

TEST(MasterPic, LineNIsDeliveredThroughVectorNPlus8) {
    midi_test::start_interrupt_controller();
    midi_test::MaskGuard mask;
    platform::Pic8259& master = platform::master_pic();
    for (int line = 0; line < 8; ++line) {
        SCOPED_TRACE(line);
        for (auto& h : hits) h = 0;
        const auto vector = static_cast<uint8_t>(pic::vector_base + line);
        midi_test::VectorGuard saved(vector);
        platform::cpu::set_vector(vector, handlers[static_cast<std::size_t>(line)]);
        platform::outb(pic::data_port, static_cast<uint8_t>(~bit(line)));
        master.raise_line(line);
        EXPECT_TRUE(midi_test::eventually([&] { return hits[static_cast<std::size_t>(line)] == 1; }));
        master.lower_line(line);
        EXPECT_TRUE(midi_test::eventually([&] { return master.in_service_register() == 0; }));
        for (int other = 0; other < 8; ++other) {
            if (other == line) continue;
            EXPECT_EQ(hits[static_cast<std::size_t>(other)], 0) << "line " << other;
        }
    }
}

TEST(MasterPic, TheDefaultVectorAcknowledgesALineNoProgramTookOver) {
    midi_test::start_interrupt_controller();
    midi_test::MaskGuard mask;
    platform::Pic8259& master = platform::master_pic();
    constexpr int line = 3;
    ASSERT_NE(platform::cpu::get_vector(pic::vector_base + line), nullptr);
    platform::outb(pic::data_port, static_cast<uint8_t>(~bit(line)));
    master.raise_line(line);
    EXPECT_TRUE(midi_test::eventually([&] {
        return master.request_register() == 0 && master.in_service_register() == 0;
    })) << "IRR "
        << int{master.request_register()} << " ISR " << int{master.in_service_register()};
    master.lower_line(line);
}

TEST(MasterPic, DisabledInterruptsKeepHandlersOut) {
    midi_test::start_interrupt_controller();
    midi_test::MaskGuard mask;
    platform::Pic8259& master = platform::master_pic();
    constexpr int line = 5;
    for (auto& h : hits) h = 0;
    midi_test::VectorGuard saved(pic::vector_base + line);
    platform::cpu::set_vector(pic::vector_base + line, handlers[line]);
    platform::outb(pic::data_port, static_cast<uint8_t>(~bit(line)));

    platform::cpu::disable_interrupts();
    master.raise_line(line);
    platform::inb(pic::data_port);  // a port instruction with the flag clear takes nothing
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int while_disabled = hits[line];
    platform::cpu::enable_interrupts();
    EXPECT_EQ(while_disabled, 0);
    EXPECT_TRUE(midi_test::eventually([&] { return hits[line] == 1; }));
    master.lower_line(line);
}

}  // namespace
