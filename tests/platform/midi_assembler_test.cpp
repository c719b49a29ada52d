// Whole MIDI messages out of a byte stream, as the host's MIDI libraries need them.
#include "platform/midi/midi_assembler.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

// The messages as text, one per line, so that a failing row shows them all.
std::string assemble(const Bytes& stream) {
    std::string out;
    platform::MidiAssembler a([&out](const Bytes& m) {
        char cell[4];
        for (uint8_t b : m) {
            std::snprintf(cell, sizeof cell, "%02X ", b);
            out += cell;
        }
        out += "| ";
    });
    for (uint8_t b : stream) a.feed(b);
    return out;
}

TEST(MidiAssembler, MessagesFromAStream) {
    struct Case {
        const char* name;
        Bytes stream;
        const char* messages;
    };
    const Case cases[] = {
        {"note on", {0x90, 0x3C, 0x40}, "90 3C 40 | "},
        {"running status", {0x90, 0x3C, 0x40, 0x3E, 0x00, 0x40, 0x7F}, "90 3C 40 | 90 3E 00 | 90 40 7F | "},
        {"running status, one data byte", {0xC3, 0x05, 0x06}, "C3 05 | C3 06 | "},
        {"a new status cuts a message short", {0x90, 0x3C, 0xB0, 0x07, 0x64}, "B0 07 64 | "},
        {"data without a status is dropped", {0x3C, 0x40, 0x90, 0x3C, 0x40}, "90 3C 40 | "},
        {"exclusive ended by F7", {0xF0, 0x41, 0x10, 0x2B, 0xF7}, "F0 41 10 2B F7 | "},
        {"exclusive ended by a status byte", {0xF0, 0x41, 0x10, 0x90, 0x3C, 0x40}, "F0 41 10 | 90 3C 40 | "},
        {"exclusive ended by another exclusive", {0xF0, 0x01, 0xF0, 0x02, 0xF7}, "F0 01 | F0 02 F7 | "},
        {"real-time inside an exclusive, at once", {0xF0, 0x41, 0xF8, 0x10, 0xFE, 0xF7}, "F8 | FE | F0 41 10 F7 | "},
        {"real-time inside a channel message", {0x90, 0x3C, 0xFA, 0x40}, "FA | 90 3C 40 | "},
        {"real-time keeps running status", {0x90, 0x3C, 0x40, 0xF8, 0x3E, 0x40}, "90 3C 40 | F8 | 90 3E 40 | "},
        {"an exclusive ends running status",
         {0x90, 0x3C, 0x40, 0xF0, 0x01, 0xF7, 0x3E, 0x40},
         "90 3C 40 | F0 01 F7 | "},
        {"F1 has one data byte", {0xF1, 0x25}, "F1 25 | "},
        {"F2 has two", {0xF2, 0x01, 0x02}, "F2 01 02 | "},
        {"F3 has one", {0xF3, 0x04}, "F3 04 | "},
        {"F6 has none", {0xF6}, "F6 | "},
        {"system common ends running status", {0x90, 0x3C, 0x40, 0xF3, 0x04, 0x3E, 0x40}, "90 3C 40 | F3 04 | "},
        {"a stray F7 is dropped", {0xF7, 0x90, 0x3C, 0x40}, "90 3C 40 | "},
    };
    for (const Case& c : cases) EXPECT_EQ(assemble(c.stream), c.messages) << c.name;
}

}  // namespace
