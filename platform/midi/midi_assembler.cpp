#include "platform/midi/midi_assembler.h"

namespace platform {

std::size_t midi_data_length(uint8_t status) {
    switch (status & 0xF0) {
    case 0x80:
    case 0x90:
    case 0xA0:
    case 0xB0:
    case 0xE0: return 2;
    case 0xC0:
    case 0xD0: return 1;
    default: break;
    }
    switch (status) {
    case 0xF1:
    case 0xF3: return 1;
    case 0xF2: return 2;
    default: return 0;
    }
}

void MidiAssembler::emit() {
    if (!message_.empty()) sink_(message_);
    message_.clear();
}

void MidiAssembler::feed(uint8_t byte) {
    if (byte >= 0xF8) {  // real-time: on its own, at once
        sink_({byte});
        return;
    }
    if (byte & 0x80) {
        if (in_exclusive_) {
            // F7 ends the exclusive message; any other status byte ends it too.
            if (byte == 0xF7) {
                message_.push_back(byte);
                in_exclusive_ = false;
                emit();
                return;
            }
            in_exclusive_ = false;
            emit();
        }
        message_.clear();
        if (byte == 0xF0) {
            in_exclusive_ = true;
            running_status_ = 0;
            message_.push_back(byte);
            return;
        }
        if (byte == 0xF7) return;  // a stray end of exclusive
        message_.push_back(byte);
        expected_ = midi_data_length(byte);
        running_status_ = byte < 0xF0 ? byte : 0;
        if (expected_ == 0) emit();
        return;
    }
    if (in_exclusive_) {
        message_.push_back(byte);
        return;
    }
    if (message_.empty()) {
        if (!running_status_) return;  // data without a status: dropped
        message_.push_back(running_status_);
        expected_ = midi_data_length(running_status_);
    }
    message_.push_back(byte);
    if (message_.size() == expected_ + 1) emit();
}

uint8_t exclusive_checksum(uint16_t sum) { return static_cast<uint8_t>((-sum) & 0x7F); }

uint8_t exclusive_checksum(const uint8_t* bytes, std::size_t count) {
    uint16_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum = static_cast<uint16_t>(sum + bytes[i]);
    return exclusive_checksum(sum);
}

}  // namespace platform
