// Assembles whole MIDI messages from a byte stream: a length for each status
// byte, running status, exclusive messages from F0 to F7 (or to the next
// status byte), real-time bytes passed on at once, even inside an exclusive.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace platform {

class MidiAssembler {
public:
    using Sink = std::function<void(const std::vector<uint8_t>& message)>;
    explicit MidiAssembler(Sink sink) : sink_(std::move(sink)) {}
    void feed(uint8_t byte);

private:
    void emit();
    Sink sink_;
    std::vector<uint8_t> message_;
    uint8_t running_status_ = 0;
    std::size_t expected_ = 0;  // data bytes the current message needs
    bool in_exclusive_ = false;
};

// Data bytes that follow a status byte (exclusive messages have no fixed length).
std::size_t midi_data_length(uint8_t status);

// The sound module's exclusive checksum, (-sum) & 0x7F: what makes the sum of
// the address, the size or data and the checksum a multiple of 128. Of a sum,
// or of the count bytes from the address to the last data byte.
uint8_t exclusive_checksum(uint16_t sum);
uint8_t exclusive_checksum(const uint8_t* bytes, std::size_t count);

}  // namespace platform
