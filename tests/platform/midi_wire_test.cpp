// The cable between the interface and the far end: what it holds while bytes
// come faster than it carries them, and answers that wait for their time.
#include "platform/midi/midi_wire.h"

#include <gtest/gtest.h>

#include "tests/platform/midi_hardware.h"

namespace {

using platform::MidiWire;

// A cable to a far end the test drives; keeps what reaches the interface side.
class Cable : public ::testing::Test {
protected:
    void SetUp() override {
        auto backend = std::make_unique<midi_test::RecordingBackend>();
        far_end_ = backend.get();
        wire_.set_receiver([this](uint8_t byte) {
            std::lock_guard<std::mutex> guard(mutex_);
            arrived_.push_back(byte);
        });
        wire_.attach(std::move(backend));
    }
    std::vector<uint8_t> arrived() {
        std::lock_guard<std::mutex> guard(mutex_);
        return arrived_;
    }

    std::mutex mutex_;
    std::vector<uint8_t> arrived_;
    MidiWire wire_;  // after what its receiver uses: its thread ends first
    midi_test::RecordingBackend* far_end_ = nullptr;
};

TEST_F(Cable, AFloodKeepsTheOldestBacklogAndCountsWhatDidNotFit) {
    constexpr std::size_t flood = 100000;
    std::vector<uint8_t> bytes(flood);
    for (std::size_t i = 0; i < flood; ++i) bytes[i] = static_cast<uint8_t>(i % 127);
    far_end_->answer(bytes);
    EXPECT_EQ(wire_.dropped_bytes(), flood - MidiWire::receive_backlog);
    EXPECT_LE(wire_.held_bytes(), MidiWire::receive_backlog);

    // More while it is full: all of it lost, none of it held.
    for (int i = 0; i < 100; ++i) far_end_->answer(std::vector<uint8_t>(256, 0x55));
    EXPECT_LE(wire_.held_bytes(), MidiWire::receive_backlog);
    const std::size_t crossed = arrived().size() + 1;  // and one the cable may be carrying now
    EXPECT_GE(wire_.dropped_bytes() + crossed, flood - MidiWire::receive_backlog + 100 * 256);

    // What was kept crosses in order, from the start of the flood.
    ASSERT_TRUE(midi_test::eventually([&] { return arrived().size() >= 20; }));
    const std::vector<uint8_t> got = arrived();
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 20),
              std::vector<uint8_t>(bytes.begin(), bytes.begin() + 20));
}

// At the end of a run the tail of an answer may still be on its way in: the
// drain lets it cross (and reach the log) before the program ends.
TEST_F(Cable, TheDrainLetsWhatWasHeldCross) {
    std::vector<uint8_t> answer(60);
    for (std::size_t i = 0; i < answer.size(); ++i) answer[i] = static_cast<uint8_t>(0x10 + i);
    far_end_->answer(answer);
    wire_.drain(std::chrono::seconds(10));  // a safety net; the 60 bytes take about 19 ms
    EXPECT_EQ(arrived(), answer);
}

// Bytes handed on in runs are never early: whichever way they go, byte k of
// what was given at once reaches the other side no sooner than k + 1 byte
// times later, and in order.
TEST_F(Cable, NoByteCrossesSoonerThanItsTimeOnTheCable) {
    using clock = std::chrono::steady_clock;
    std::vector<uint8_t> answer(60);
    for (std::size_t i = 0; i < answer.size(); ++i) answer[i] = static_cast<uint8_t>(i);
    std::vector<clock::time_point> in_at;
    wire_.set_receiver([&](uint8_t) { in_at.push_back(clock::now()); });
    const auto answered = clock::now();
    far_end_->answer(answer);
    wire_.drain(std::chrono::seconds(10));  // a safety net; the 60 bytes take about 19 ms
    ASSERT_EQ(in_at.size(), answer.size());
    for (std::size_t k = 0; k < in_at.size(); ++k)
        EXPECT_GE(in_at[k] - answered, static_cast<int>(k + 1) * platform::midi_byte_time) << "byte " << k << " in";

    // Three times the answer, more than the transmitter holds: the host waits
    // for all but the transmitter's worth to cross.
    std::vector<uint8_t> out;
    for (int i = 0; i < 3; ++i) out.insert(out.end(), answer.begin(), answer.end());
    const auto sent = clock::now();
    for (uint8_t b : out) {
        while (!wire_.can_send()) wire_.wait_for_room();
        ASSERT_TRUE(wire_.send(b));
    }
    EXPECT_GE(clock::now() - sent, static_cast<int>(out.size() - MidiWire::transmit_slots) * platform::midi_byte_time)
        << "the transmitter holds " << MidiWire::transmit_slots << " bytes";
    wire_.drain(std::chrono::seconds(10));
    EXPECT_EQ(far_end_->received(), out);
    wire_.set_receiver(nullptr);
}

// The host gives a message's bytes at once and waits at its end as long as a
// transmitter of two bytes would keep it: past the request no sooner than
// when its last byte but two has crossed, and no byte of it at the far end
// before its time.
TEST_F(Cable, TheHostWaitsOnceAtAMessagesEndAsTheInterfaceWouldKeepIt) {
    using clock = std::chrono::steady_clock;
    const std::vector<uint8_t> request = {0xF0, 0x41, 0x10, 0x2B, 0x11, 0x10, 0x12, 0x00, 0x00, 0x00, 0x32, 0x2C, 0xF7};
    const auto start = clock::now();
    for (uint8_t b : request) {
        ASSERT_TRUE(wire_.can_send()) << "the transmitter holds a whole message";
        ASSERT_TRUE(wire_.send(b));
        wire_.wait_after_message();
    }
    EXPECT_GE(clock::now() - start, static_cast<int>(request.size() - 2) * platform::midi_byte_time);
    wire_.drain(std::chrono::seconds(10));
    EXPECT_GE(clock::now() - start, static_cast<int>(request.size()) * platform::midi_byte_time);
    EXPECT_EQ(far_end_->received(), request);
}

// Where a message ends, so that the cable hands it on whole: each case a
// stream and the positions of the bytes that end one.
TEST(CableMessageEnds, AfterTheDataOfEachStatusAtF7AndAtEachRealTimeByte) {
    struct Case {
        const char* what;
        std::vector<uint8_t> stream;
        std::vector<std::size_t> ends;
        bool stray_ends;
    };
    const Case cases[] = {
        {"a note, then two by running status", {0x90, 0x3C, 0x7F, 0x3C, 0x00, 0x40, 0x00}, {2, 4, 6}, true},
        {"a program change and channel pressure", {0xC1, 0x05, 0xD1, 0x10, 0x11}, {1, 3, 4}, true},
        {"an exclusive with a clock inside", {0xF0, 0x41, 0xF8, 0x10, 0xF7}, {2, 4}, true},
        {"a status ends an exclusive without F7", {0xF0, 0x41, 0x10, 0x90, 0x3C, 0x7F}, {5}, true},
        {"a system message ends running status", {0x90, 0x3C, 0x7F, 0xF2, 0x01, 0x02, 0x3C, 0x00}, {2, 5, 6, 7}, true},
        {"tune request, alone", {0xF6, 0xFE}, {0, 1}, true},
        {"data with no status, sent", {0x00, 0x01, 0x02}, {0, 1, 2}, true},
        {"data with no status, received", {0x00, 0x01, 0x02, 0xFE}, {3}, false},
    };
    for (const Case& c : cases) {
        MidiWire::MessageEnds ends(c.stray_ends);
        std::vector<std::size_t> got;
        for (std::size_t i = 0; i < c.stream.size(); ++i)
            if (ends.ends(c.stream[i])) got.push_back(i);
        EXPECT_EQ(got, c.ends) << c.what;
    }
}

// A far end that answers each byte it gets with the byte and its delay, given
// as the byte's value in milliseconds.
class SlowEcho : public platform::MidiBackend {
public:
    void send(uint8_t byte) override {
        const uint8_t answer[1] = {byte};
        deliver_after(std::chrono::milliseconds(byte), answer, 1);
    }
};

// Late answers wait on the cable: never before their time, the earliest first
// whatever order they were given in, and gone with the cable when it goes
// first (nothing of them runs after it).
TEST(CableLater, AnswersSetOffAtTheirTimeInTheirTimesOrder) {
    std::mutex mutex;
    std::vector<std::pair<uint8_t, std::chrono::steady_clock::time_point>> arrived;
    {
        MidiWire wire;
        wire.set_receiver([&](uint8_t byte) {
            std::lock_guard<std::mutex> guard(mutex);
            arrived.emplace_back(byte, std::chrono::steady_clock::now());
        });
        wire.attach(std::make_unique<SlowEcho>());
        const auto start = std::chrono::steady_clock::now();
        for (uint8_t delay_ms : {30, 10, 20}) {
            while (!wire.send(delay_ms)) std::this_thread::yield();
        }
        ASSERT_TRUE(midi_test::eventually([&] {
            std::lock_guard<std::mutex> guard(mutex);
            return arrived.size() == 3;
        }));
        std::lock_guard<std::mutex> guard(mutex);
        const uint8_t expected[3] = {10, 20, 30};
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(arrived[i].first, expected[i]) << i;
            EXPECT_GE(arrived[i].second - start, std::chrono::milliseconds(expected[i])) << i;
        }
    }
    {
        MidiWire wire;
        wire.set_receiver([&](uint8_t byte) {
            std::lock_guard<std::mutex> guard(mutex);
            arrived.emplace_back(byte, std::chrono::steady_clock::now());
        });
        wire.attach(std::make_unique<SlowEcho>());
        while (!wire.send(250)) std::this_thread::yield();
        wire.drain(std::chrono::seconds(10));  // the byte is with the far end, its answer on the cable
    }
    std::lock_guard<std::mutex> guard(mutex);
    EXPECT_EQ(arrived.size(), 3u);
}

}  // namespace
