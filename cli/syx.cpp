#include "cli/syx.h"

#include <algorithm>
#include <cstdio>

#include "midi/exclusive.h"

namespace cli {

namespace {

constexpr uint8_t start_of_exclusive = 0xF0;
constexpr uint8_t end_of_exclusive = 0xF7;
constexpr std::size_t data_set_bytes = 60;   // header 8, timbre 50, checksum, F7

std::string hex(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

// Why a whole message (F0 ... F7) is not a timbre for the module; empty when it is one.
std::string check_message(std::span<const uint8_t> m) {
    const auto& head = midi::data_set_template;
    if (m.size() < 2 || m[1] != head[1]) return "manufacturer " + hex(m.size() < 2 ? 0 : m[1]) + ", not " + hex(head[1]);
    if (m.size() < 5) return "truncated: " + std::to_string(m.size()) + " bytes";
    if (m[2] != head[2]) return "device " + hex(m[2]) + ", not " + hex(head[2]);
    if (m[3] != head[3]) return "model " + hex(m[3]) + ", not " + hex(head[3]);
    if (m[4] != head[4]) return "command " + hex(m[4]) + ", not a data set (" + hex(head[4]) + ")";
    if (m.size() != data_set_bytes)
        return "wrong size: " + std::to_string(m.size()) + " bytes, a whole timbre has " +
               std::to_string(data_set_bytes);
    if (m[5] != head[5] || m[6] < 0x10 || m[6] > 0x15 || m[7] != 0x00)
        return "address " + hex(m[5]) + " " + hex(m[6]) + " " + hex(m[7]) + " is not a part's timbre";
    uint16_t sum = 0;
    for (std::size_t i = 5; i < data_set_bytes - 2; ++i) sum = static_cast<uint16_t>(sum + m[i]);
    const uint8_t expected = midi::exclusive_checksum(sum);
    if (m[data_set_bytes - 2] != expected)
        return "bad checksum " + hex(m[data_set_bytes - 2]) + ", the data give " + hex(expected);
    return {};
}

}  // namespace

SyxContents parse_syx(std::span<const uint8_t> bytes) {
    SyxContents contents;
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (bytes[i] != start_of_exclusive) {
            const std::size_t from = i;
            while (i < bytes.size() && bytes[i] != start_of_exclusive) ++i;
            contents.problems.push_back({from, std::to_string(i - from) + " bytes outside any exclusive message"});
            continue;
        }
        const std::size_t from = i++;
        // Data bytes run up to the F7; any other status byte cuts the message short.
        while (i < bytes.size() && bytes[i] < 0x80) ++i;
        if (i == bytes.size() || bytes[i] != end_of_exclusive) {
            const std::string end = i == bytes.size() ? "the end of the file" : "the status byte " + hex(bytes[i]);
            contents.problems.push_back({from, "truncated: " + std::to_string(i - from) + " bytes and then " + end});
            if (i < bytes.size() && bytes[i] != start_of_exclusive) ++i;
            continue;
        }
        ++i;
        const std::span<const uint8_t> message = bytes.subspan(from, i - from);
        if (std::string why = check_message(message); !why.empty()) {
            contents.problems.push_back({from, why});
            continue;
        }
        SyxTimbre t;
        t.part = message[6] - 0x10 + 1;
        t.offset = from;
        std::copy_n(message.begin() + 8, t.data.bytes.size(), t.data.bytes.begin());
        contents.timbres.push_back(t);
    }
    return contents;
}

std::vector<uint8_t> syx_bytes(std::span<const timbre::TimbreData> timbres, int part) {
    std::vector<uint8_t> bytes;
    for (const timbre::TimbreData& t : timbres) {
        const std::vector<uint8_t> m = midi::timbre_data_set(part, t.bytes.data());
        bytes.insert(bytes.end(), m.begin(), m.end());
    }
    return bytes;
}

std::string describe(const std::string& path, const SyxProblem& problem) {
    return path + ": message at byte " + std::to_string(problem.offset) + ": " + problem.reason;
}

}  // namespace cli
