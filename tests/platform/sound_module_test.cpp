// The built-in sound module: what it answers, what it applies, what it
// ignores, and its memory kept in a file.
#include "platform/midi/sound_module.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/platform/midi_hardware.h"
#include "tests/support/scratch_directory.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Builds a message from its command, address and body, with the checksum
// worked out here: the sum of address, body and checksum is a multiple of 128.
Bytes message(uint8_t command, Bytes address_and_body, uint8_t model = 0x2B, uint8_t device = 0x10,
              uint8_t manufacturer = 0x41) {
    Bytes m = {0xF0, manufacturer, device, model, command};
    m.insert(m.end(), address_and_body.begin(), address_and_body.end());
    const int sum = std::accumulate(address_and_body.begin(), address_and_body.end(), 0);
    m.push_back(static_cast<uint8_t>((128 - sum % 128) % 128));
    m.push_back(0xF7);
    return m;
}
Bytes request(uint8_t part_address, Bytes size = {0x00, 0x00, 0x32}) {
    Bytes body = {0x10, part_address, 0x00};
    body.insert(body.end(), size.begin(), size.end());
    return message(0x11, body);
}
Bytes data_set(uint8_t part_address, uint8_t offset, const Bytes& data) {
    Bytes body = {0x10, part_address, offset};
    body.insert(body.end(), data.begin(), data.end());
    return message(0x12, body);
}
Bytes timbre_pattern(int seed) {
    Bytes t(50);
    for (std::size_t i = 0; i < t.size(); ++i)
        t[i] = static_cast<uint8_t>((i * 5 + static_cast<std::size_t>(seed)) % 128);
    return t;
}

TEST(SoundModule, AnswersARequestWithThePartsTimbre) {
    platform::SoundModule module;
    const platform::ModuleMemory memory = module.memory();
    for (uint8_t part = 0; part < 6; ++part) {
        SCOPED_TRACE(::testing::Message() << "part " << part + 1);
        const Bytes answer = module.handle(request(static_cast<uint8_t>(0x10 + part)));
        ASSERT_EQ(answer.size(), 60u);
        const Bytes header = {0xF0, 0x41, 0x10, 0x2B, 0x12, 0x10, static_cast<uint8_t>(0x10 + part), 0x00};
        EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 8), header);
        EXPECT_EQ(Bytes(answer.begin() + 8, answer.begin() + 58), Bytes(memory[part].begin(), memory[part].end()));
        const int sum = std::accumulate(answer.begin() + 5, answer.end() - 1, 0);
        EXPECT_EQ(sum % 128, 0) << "checksum";
        EXPECT_EQ(answer.back(), 0xF7);
    }
    // The factory timbres differ from each other.
    EXPECT_NE(memory[0], memory[1]);
}

TEST(SoundModule, AppliesDataSetsAnywhereInsideAPart) {
    struct Case {
        const char* name;
        uint8_t part_address;
        uint8_t offset;
        Bytes data;
    };
    const Case cases[] = {
        {"whole timbre, part 1", 0x10, 0, timbre_pattern(3)},
        {"whole timbre, part 6", 0x15, 0, timbre_pattern(9)},
        {"one parameter", 0x12, 17, {0x55}},
        {"offset 49", 0x15, 49, {0x07}},
        {"from the middle to the end", 0x13, 40, Bytes(10, 0x2A)},
    };
    for (const Case& c : cases) {
        platform::SoundModule module;
        platform::ModuleMemory expected = module.memory();
        for (std::size_t i = 0; i < c.data.size(); ++i) expected[c.part_address - 0x10u][c.offset + i] = c.data[i];
        EXPECT_TRUE(module.handle(data_set(c.part_address, c.offset, c.data)).empty()) << c.name;
        EXPECT_EQ(module.memory(), expected) << c.name;
    }
}

TEST(SoundModule, IgnoresMessagesNotMeantForIt) {
    Bytes bad_checksum = data_set(0x11, 3, {0x01});
    bad_checksum[bad_checksum.size() - 2] ^= 0x01;
    Bytes bad_request_checksum = request(0x10);
    bad_request_checksum[11] ^= 0x40;
    Bytes no_end = data_set(0x11, 3, {0x01});
    no_end.pop_back();
    struct Case {
        const char* name;
        Bytes message;
    };
    const Case cases[] = {
        {"manufacturer", message(0x12, {0x10, 0x11, 0x03, 0x01}, 0x2B, 0x10, 0x43)},
        {"device", message(0x12, {0x10, 0x11, 0x03, 0x01}, 0x2B, 0x11)},
        {"model", message(0x12, {0x10, 0x11, 0x03, 0x01}, 0x16)},
        {"address high byte", message(0x12, {0x11, 0x11, 0x03, 0x01})},
        {"part below 1", data_set(0x0F, 3, {0x01})},
        {"part above 6", data_set(0x16, 3, {0x01})},
        {"checksum", bad_checksum},
        {"no F7", no_end},
        {"past the part's end", data_set(0x11, 49, {0x01, 0x02})},
        {"no data", data_set(0x11, 3, {})},
        {"another command", message(0x13, {0x10, 0x11, 0x03, 0x01})},
        {"request, wrong size", request(0x10, {0x00, 0x00, 0x31})},
        {"request, size high byte", request(0x10, {0x01, 0x00, 0x32})},
        {"request, part above 6", request(0x16)},
        {"request, checksum", bad_request_checksum},
        {"request, inside a part", message(0x11, {0x10, 0x10, 0x05, 0x00, 0x00, 0x32})},
    };
    for (const Case& c : cases) {
        platform::SoundModule module;
        const platform::ModuleMemory before = module.memory();
        EXPECT_TRUE(module.handle(c.message).empty()) << c.name;
        EXPECT_EQ(module.memory(), before) << c.name;
    }
}

TEST(SoundModule, AnswersByteStreamsThroughItsOwnAssembler) {
    platform::SoundModule module;
    std::mutex mutex;
    Bytes answer;
    module.deliver = [&](const uint8_t* bytes, std::size_t count) {
        std::lock_guard<std::mutex> guard(mutex);
        answer.insert(answer.end(), bytes, bytes + count);
    };
    const Bytes t = timbre_pattern(1);
    // Real-time bytes in the middle change nothing.
    Bytes stream = data_set(0x14, 0, t);
    stream.insert(stream.begin() + 20, 0xF8);
    const Bytes ask = request(0x14);
    stream.insert(stream.end(), ask.begin(), ask.end());
    for (uint8_t b : stream) module.send(b);
    ASSERT_TRUE(midi_test::eventually([&] {
        std::lock_guard<std::mutex> guard(mutex);
        return answer.size() >= 60;
    }));
    std::lock_guard<std::mutex> guard(mutex);
    EXPECT_EQ(Bytes(answer.begin() + 8, answer.begin() + 58), t);
}

class ModuleStateFile : public ::testing::Test {
protected:
    ModuleStateFile() : folder_("qdl_module"), path_((folder_.path() / "module.state").string()) {}
    void write(const Bytes& bytes) {
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    Bytes read() {
        std::ifstream in(path_, std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    test::ScratchFolder folder_;
    std::string path_;
};

TEST_F(ModuleStateFile, ExactlySixTimbresAreReadAtStart) {
    Bytes state(300);
    for (std::size_t i = 0; i < state.size(); ++i) state[i] = static_cast<uint8_t>(i % 128);
    write(state);
    platform::SoundModule module(path_);
    std::string error;
    ASSERT_TRUE(module.load_state(error)) << error;
    const platform::ModuleMemory memory = module.memory();
    for (std::size_t p = 0; p < 6; ++p)
        for (std::size_t k = 0; k < 50; ++k) EXPECT_EQ(memory[p][k], state[p * 50 + k]) << p << " " << k;
}

TEST_F(ModuleStateFile, OtherSizesAreAnError) {
    for (std::size_t size : {0u, 50u, 299u, 301u}) {
        write(Bytes(size, 0x01));
        platform::SoundModule module(path_);
        std::string error;
        EXPECT_FALSE(module.load_state(error)) << size;
        EXPECT_NE(error.find(path_), std::string::npos) << error;
        EXPECT_NE(error.find(std::to_string(size)), std::string::npos) << error;
        EXPECT_EQ(module.memory(), platform::factory_timbres()) << size;
    }
}

TEST_F(ModuleStateFile, WrittenAfterAChangeOnly) {
    platform::SoundModule module(path_);
    std::string error;
    ASSERT_TRUE(module.load_state(error)) << "a missing file is a fresh module: " << error;
    EXPECT_EQ(module.memory(), platform::factory_timbres());
    module.handle(request(0x10));
    module.handle(data_set(0x12, 49, {0x7F, 0x7F}));  // ignored
    EXPECT_FALSE(fs::exists(path_));

    module.handle(data_set(0x12, 49, {0x06}));
    const Bytes state = read();
    ASSERT_EQ(state.size(), 300u);
    EXPECT_EQ(state[2 * 50 + 49], 0x06);
    EXPECT_EQ(state[0], platform::factory_timbres()[0][0]);

    // What a later start reads back.
    platform::SoundModule again(path_);
    ASSERT_TRUE(again.load_state(error)) << error;
    EXPECT_EQ(again.memory(), module.memory());
}

}  // namespace
