// The emulated MPU-401: its command state machine, and the device at its
// ports with the interrupt line and the cable.
#include "platform/midi/mpu401.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "tests/platform/midi_hardware.h"

namespace {

using platform::MpuMode;
namespace mpu401 = platform::mpu401;

const char* name(MpuMode m) { return m == MpuMode::uart ? "uart" : "intelligent"; }

TEST(MpuCommands, ModeAcknowledgementAndReplyOfEveryCommand) {
    constexpr uint8_t other = 0x8A;  // a command this program never sends
    struct Case {
        MpuMode from;
        uint8_t command;
        MpuMode to;
        bool acknowledged;
        int reply;
    };
    const Case cases[] = {
        {MpuMode::intelligent, mpu401::command_reset, MpuMode::intelligent, true, -1},
        {MpuMode::intelligent, mpu401::command_uart_mode, MpuMode::uart, true, -1},
        {MpuMode::intelligent, mpu401::command_version, MpuMode::intelligent, true, mpu401::version},
        {MpuMode::intelligent, other, MpuMode::intelligent, true, -1},
        // In UART mode only the reset is heard, and it is not acknowledged.
        {MpuMode::uart, mpu401::command_reset, MpuMode::intelligent, false, -1},
        {MpuMode::uart, mpu401::command_uart_mode, MpuMode::uart, false, -1},
        {MpuMode::uart, mpu401::command_version, MpuMode::uart, false, -1},
        {MpuMode::uart, other, MpuMode::uart, false, -1},
    };
    for (const Case& c : cases) {
        const platform::MpuCommandResult r = platform::mpu_command_result(c.from, c.command);
        const auto row = ::testing::Message() << "from=" << name(c.from) << " command=0x" << std::hex << int{c.command};
        EXPECT_EQ(r.mode, c.to) << row;
        EXPECT_EQ(r.acknowledged, c.acknowledged) << row;
        EXPECT_EQ(r.reply, c.reply) << row;
    }
}

constexpr uint16_t base = 0x300;
constexpr uint16_t data = base, status = base + 1;
constexpr int line = 7;

class Mpu401Device : public ::testing::Test {
protected:
    void SetUp() override {
        midi_test::start_interrupt_controller();
        // The line stays masked: the requests are watched, not delivered.
        platform::outb(platform::pic::data_port, mask_.saved() | midi_test::bit(line));
    }
    bool requesting() { return platform::master_pic().request_register() & midi_test::bit(line); }

    midi_test::MaskGuard mask_;
    midi_test::EmulatedInterface card_{base, line};
};

TEST_F(Mpu401Device, EachByteForTheHostIsARequestOfItsOwn) {
    EXPECT_EQ(platform::inb(status) & mpu401::status_input_empty, mpu401::status_input_empty);
    EXPECT_FALSE(requesting());

    platform::outb(status, mpu401::command_version);
    EXPECT_EQ(platform::inb(status) & mpu401::status_input_empty, 0);
    EXPECT_TRUE(requesting());
    EXPECT_EQ(platform::inb(data), mpu401::acknowledge);
    EXPECT_TRUE(requesting()) << "the version byte is still waiting";
    EXPECT_EQ(platform::inb(data), mpu401::version);
    EXPECT_FALSE(requesting());
    EXPECT_EQ(platform::inb(status) & mpu401::status_input_empty, mpu401::status_input_empty);
}

TEST_F(Mpu401Device, UartModePassesBytesBothWaysUntilAReset) {
    card_.mpu().receive(0x90);
    EXPECT_EQ(platform::inb(status) & mpu401::status_input_empty, mpu401::status_input_empty)
        << "MIDI IN is not passed on before UART mode";

    platform::outb(status, mpu401::command_uart_mode);
    EXPECT_EQ(platform::inb(data), mpu401::acknowledge);
    EXPECT_EQ(card_.mpu().mode(), MpuMode::uart);

    // An exclusive message longer than the transmitter: the status says busy
    // until it has room.
    std::vector<uint8_t> out = {0xF0, 0x41, 0x10, 0x2B, 0x12};
    while (out.size() <= platform::MidiWire::transmit_slots) out.push_back(static_cast<uint8_t>(out.size()));
    out.push_back(0xF7);
    bool seen_busy = false;
    for (uint8_t b : out) {
        while (platform::inb(status) & mpu401::status_output_busy) seen_busy = true;
        platform::outb(data, b);
    }
    EXPECT_TRUE(seen_busy);
    EXPECT_TRUE(midi_test::eventually([&] { return card_.far_end().received().size() == out.size(); }));
    EXPECT_EQ(card_.far_end().received(), out);

    card_.far_end().answer({0xF8, 0x42});
    EXPECT_TRUE(midi_test::eventually([&] { return (platform::inb(status) & mpu401::status_input_empty) == 0; }));
    EXPECT_TRUE(requesting());
    EXPECT_EQ(platform::inb(data), 0xF8);
    EXPECT_TRUE(midi_test::eventually([&] { return (platform::inb(status) & mpu401::status_input_empty) == 0; }));
    EXPECT_EQ(platform::inb(data), 0x42);

    // The reset is heard in UART mode but not acknowledged.
    platform::outb(status, mpu401::command_reset);
    EXPECT_EQ(card_.mpu().mode(), MpuMode::intelligent);
    EXPECT_EQ(platform::inb(status) & mpu401::status_input_empty, mpu401::status_input_empty);
    EXPECT_FALSE(requesting());
    platform::outb(data, 0x90);
    std::this_thread::sleep_for(platform::midi_byte_time * 4);
    EXPECT_EQ(card_.far_end().received().size(), out.size()) << "data bytes are not sent outside UART mode";
}

// A host that does not read: the interface keeps its FIFO's worth, in order,
// and loses the rest.
TEST_F(Mpu401Device, AHostThatDoesNotReadLosesWhatTheFifoCannotHold) {
    platform::outb(status, mpu401::command_uart_mode);
    EXPECT_EQ(platform::inb(data), mpu401::acknowledge);
    constexpr std::size_t arriving = 3 * platform::Mpu401::host_fifo_size;
    for (std::size_t i = 0; i < arriving; ++i) card_.mpu().receive(static_cast<uint8_t>(i % 100));
    EXPECT_EQ(card_.mpu().dropped_bytes(), arriving - platform::Mpu401::host_fifo_size);
    for (std::size_t i = 0; i < platform::Mpu401::host_fifo_size; ++i) {
        ASSERT_EQ(platform::inb(status) & mpu401::status_input_empty, 0) << "byte " << i;
        ASSERT_EQ(platform::inb(data), i % 100) << "byte " << i;
    }
    EXPECT_EQ(platform::inb(status) & mpu401::status_input_empty, mpu401::status_input_empty);
    EXPECT_FALSE(requesting());
    card_.mpu().receive(0x42);
    EXPECT_EQ(platform::inb(data), 0x42) << "room again once read";
    platform::outb(status, mpu401::command_reset);
}

// The driver's wait for the busy bit to clear: a read that finds the
// transmitter full says so, and the next one finds room, without spinning
// through thousands of reads of a byte's wire time.
TEST_F(Mpu401Device, AReadThatFindsTheTransmitterFullReturnsWhenTheNextFindsRoom) {
    platform::outb(status, mpu401::command_uart_mode);
    EXPECT_EQ(platform::inb(data), mpu401::acknowledge);
    for (uint8_t b : {0xF0, 0x41, 0x10, 0x2B, 0x12, 0x10, 0x10, 0x00, 0x40, 0x30, 0xF7}) {
        int reads = 1;
        if (platform::inb(status) & mpu401::status_output_busy) {
            ++reads;
            EXPECT_EQ(platform::inb(status) & mpu401::status_output_busy, 0) << "byte 0x" << std::hex << int{b};
        }
        EXPECT_LE(reads, 2);
        platform::outb(data, b);
    }
    EXPECT_TRUE(midi_test::eventually([&] { return card_.far_end().received().size() == 11; }));
    platform::outb(status, mpu401::command_reset);
}

// A far end that takes no bytes (its send blocks until let go).
class StuckBackend : public platform::MidiBackend {
public:
    void send(uint8_t) override {
        std::unique_lock<std::mutex> lock(mutex_);
        ++taken_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    void let_go() {
        std::lock_guard<std::mutex> guard(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    int taken() {
        std::lock_guard<std::mutex> guard(mutex_);
        return taken_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int taken_ = 0;
};

// On a cable that stops moving, the driver's counted wait still ends: after
// one read has waited as long as the PC's count would last, the others
// answer at once, until the far end takes bytes again.
TEST(Mpu401StalledCable, TheCountedWaitEndsAndRoomComesBackWithTheFarEnd) {
    midi_test::start_interrupt_controller();
    const midi_test::MaskGuard mask;
    constexpr uint16_t stuck_base = 0x308, stuck_status = stuck_base + 1;
    platform::outb(platform::pic::data_port, mask.saved() | midi_test::bit(line));
    auto backend = std::make_unique<StuckBackend>();
    StuckBackend& far_end = *backend;
    platform::MidiInterface interface(line, stuck_base);
    interface.connect(std::move(backend));
    platform::outb(stuck_status, mpu401::command_uart_mode);
    EXPECT_EQ(platform::inb(stuck_base), mpu401::acknowledge);

    int written = 0;
    int polls = 0;
    for (; polls < 65535 && written < 100; ++polls) {
        if (platform::inb(stuck_status) & mpu401::status_output_busy) continue;
        platform::outb(stuck_base, 0x55);
        ++written;
    }
    EXPECT_EQ(polls, 65535) << "the transmitter never filled";
    EXPECT_LT(written, 100);
    EXPECT_TRUE(midi_test::eventually([&] { return far_end.taken() == 1; })) << "the far end holds the first byte";

    far_end.let_go();
    EXPECT_TRUE(midi_test::eventually([&] { return far_end.taken() == written; }));
    EXPECT_EQ(platform::inb(stuck_status) & mpu401::status_output_busy, 0);
    platform::outb(stuck_status, mpu401::command_reset);
}

TEST_F(Mpu401Device, AResetDropsWhatWasWaiting) {
    platform::outb(status, mpu401::command_version);
    platform::outb(status, mpu401::command_reset);
    EXPECT_EQ(platform::inb(data), mpu401::acknowledge);
    EXPECT_EQ(platform::inb(status) & mpu401::status_input_empty, mpu401::status_input_empty)
        << "the version byte went with the reset";
    EXPECT_FALSE(requesting());
}

}  // namespace
