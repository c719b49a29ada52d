// The exclusive messages byte by byte, and a whole transfer through the
// emulated interface to the built-in module.
#include "midi/exclusive.h"

#include <cstdio>
#include <mutex>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "library/library_state.h"
#include "midi/midi_state.h"
#include "midi/midi_commands.h"
#include "midi/mpu_driver.h"
#include "midi/timbre_transfer.h"
#include "platform/machine/machine.h"
#include "platform/pc/midi_device.h"
#include "tests/support/virtual_pc.h"
#include "timbre/timbre_data.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string hex(const Bytes& bytes) {
    std::string s;
    char cell[4];
    for (uint8_t b : bytes) {
        std::snprintf(cell, sizeof cell, "%02X ", b);
        s += cell;
    }
    return s;
}

// The checksum as the module's manual puts it: what makes the sum of the
// address, size or data and the checksum a multiple of 128.
uint8_t checksum_of(const Bytes& bytes) {
    const int sum = std::accumulate(bytes.begin(), bytes.end(), 0);
    return static_cast<uint8_t>((128 - sum % 128) % 128);
}

TEST(ExclusiveMessages, ByteExact) {
    std::array<uint8_t, 50> timbre{};
    for (std::size_t i = 0; i < timbre.size(); ++i) timbre[i] = static_cast<uint8_t>((i * 37 + 5) % 128);
    Bytes whole = {0xF0, 0x41, 0x10, 0x2B, 0x12, 0x10, 0x13, 0x00};
    whole.insert(whole.end(), timbre.begin(), timbre.end());
    Bytes summed = {0x10, 0x13, 0x00};
    summed.insert(summed.end(), timbre.begin(), timbre.end());
    whole.push_back(checksum_of(summed));
    whole.push_back(0xF7);

    struct Case {
        const char* name;
        Bytes actual;
        Bytes expected;
    };
    const Case cases[] = {
        {"request, part 1",
         midi::timbre_request(1),
         {0xF0, 0x41, 0x10, 0x2B, 0x11, 0x10, 0x10, 0x00, 0x00, 0x00, 0x32, 0x2E, 0xF7}},
        {"request, part 6",
         midi::timbre_request(6),
         {0xF0, 0x41, 0x10, 0x2B, 0x11, 0x10, 0x15, 0x00, 0x00, 0x00, 0x32, 0x29, 0xF7}},
        {"request, part 3",
         midi::timbre_request(3),
         {0xF0, 0x41, 0x10, 0x2B, 0x11, 0x10, 0x12, 0x00, 0x00, 0x00, 0x32, 0x2C, 0xF7}},
        {"one parameter, part 3 offset 0",
         midi::parameter_data_set(3, 0, 0x40),
         {0xF0, 0x41, 0x10, 0x2B, 0x12, 0x10, 0x12, 0x00, 0x40, 0x1E, 0xF7}},
        {"one parameter, part 6 offset 49",
         midi::parameter_data_set(6, 49, 0x07),
         {0xF0, 0x41, 0x10, 0x2B, 0x12, 0x10, 0x15, 0x31, 0x07, checksum_of({0x10, 0x15, 0x31, 0x07}), 0xF7}},
        {"one parameter, part 1 offset 24, zero sum",
         midi::parameter_data_set(1, 0x18, 0x48),
         {0xF0, 0x41, 0x10, 0x2B, 0x12, 0x10, 0x10, 0x18, 0x48, 0x00, 0xF7}},
        {"whole timbre, part 4", midi::timbre_data_set(4, timbre.data()), whole},
    };
    for (const Case& c : cases) EXPECT_EQ(hex(c.actual), hex(c.expected)) << c.name;

    const Bytes part3 = midi::timbre_data_set(3, timbre.data());
    EXPECT_EQ(part3.size(), 60u);
    EXPECT_EQ(part3[6], 0x12);
}

TEST(ExclusiveMessages, ChecksumOfSums) {
    struct Case {
        uint16_t sum;
        uint8_t checksum;
    };
    // 16-bit sums: what counts is the sum modulo 128.
    const Case cases[] = {{0, 0}, {1, 127}, {0x52, 0x2E}, {128, 0}, {127, 1}, {0x1234, 0x4C}, {0xFFFF, 1}};
    for (const Case& c : cases) EXPECT_EQ(midi::exclusive_checksum(c.sum), c.checksum) << "sum " << c.sum;
}

// The emulated PC's MIDI hardware with the built-in module, once per process.
void start_hardware() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::PcDescription pc{.program = "test", .midi = &platform::midi_device};
        pc.settings.midi = "module";
        test::start_test_pc(std::move(pc));
    });
}

TEST(MidiLink, ATimbreSentToAPartIsReadBackFromIt) {
    start_hardware();
    midi::auto_send = midi::AutoSend::off;  // the link is closed after every transfer
    timbre::TimbreData sent{};
    for (std::size_t i = 0; i < sent.bytes.size(); ++i) sent[i] = static_cast<uint8_t>((i * 11 + 1) % 100);
    timbre::current_timbre = sent;
    midi::send_timbre_to_part(4);
    EXPECT_EQ(midi::mpu.driver_installed, 0);

    timbre::current_timbre = timbre::TimbreData{};
    std::snprintf(library::timbre_name, sizeof library::timbre_name, "%s", "OLD NAME");
    ASSERT_TRUE(midi::read_timbre_from_part(4));
    EXPECT_EQ(timbre::current_timbre.bytes, sent.bytes);
    EXPECT_EQ(library::timbre_name[0], '\0');
    EXPECT_EQ(midi::mpu.driver_installed, 0);

    // Another part still holds what it had.
    ASSERT_TRUE(midi::read_timbre_from_part(5));
    EXPECT_NE(timbre::current_timbre.bytes, sent.bytes);
}

TEST(MidiLink, WithAutoSendTheDriverStaysInstalledForSingleParameters) {
    start_hardware();
    midi::auto_send = midi::AutoSend::on;
    midi::start_midi_link();
    EXPECT_EQ(midi::mpu.driver_installed, 1);
    timbre::current_timbre = timbre::TimbreData{};
    midi::send_timbre_to_part(2);
    EXPECT_EQ(midi::mpu.driver_installed, 1);
    timbre::current_timbre[49] = 0x05;
    EXPECT_EQ(midi::send_parameter(2, 49), 1);
    timbre::current_timbre[0] = 0x0C;
    EXPECT_EQ(midi::send_parameter(2, 0), 1);

    const timbre::TimbreData edited = timbre::current_timbre;
    timbre::current_timbre = timbre::TimbreData{};
    ASSERT_TRUE(midi::read_timbre_from_part(2));
    EXPECT_EQ(timbre::current_timbre.bytes, edited.bytes);
    EXPECT_EQ(midi::mpu.driver_installed, 1);

    midi::release_midi();
    midi::auto_send = midi::AutoSend::not_chosen;
    EXPECT_EQ(midi::mpu.driver_installed, 0);
}

}  // namespace
