#include "midi/exclusive.h"

namespace midi {

namespace {

constexpr uint8_t end_of_exclusive = 0xF7;
constexpr std::size_t timbre_bytes = 50;

uint8_t part_address(int part) { return static_cast<uint8_t>(0x10 + (part - 1)); }

std::vector<uint8_t> finish(std::vector<uint8_t> message, std::size_t checksum_from) {
    message.push_back(exclusive_checksum(&message[checksum_from], message.size() - checksum_from));
    message.push_back(end_of_exclusive);
    return message;
}

}  // namespace

std::vector<uint8_t> timbre_request(int part) {
    std::vector<uint8_t> m(request_template.begin(), request_template.end());
    m[6] = part_address(part);
    return finish(m, 5);
}

std::vector<uint8_t> timbre_data_set(int part, const uint8_t* timbre) {
    std::vector<uint8_t> m(data_set_template.begin(), data_set_template.end());
    m[6] = part_address(part);
    m.insert(m.end(), timbre, timbre + timbre_bytes);
    return finish(m, 5);
}

std::vector<uint8_t> parameter_data_set(int part, int offset, uint8_t value) {
    std::vector<uint8_t> m(data_set_template.begin(), data_set_template.end());
    m[6] = part_address(part);
    m[7] = static_cast<uint8_t>(m[7] + offset);
    m.push_back(value);
    return finish(m, 5);
}

}  // namespace midi
