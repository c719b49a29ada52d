// What the fuzz targets that draw share: a headless screen in a work folder
// of their own, and keys for the code under test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// Puts the editor into its start state on a freshly opened screen (EGA/VGA)
// with the main screen drawn; the first call also enters the work folder.
void open_screen();
// The targets' PC, once: a headless VGA screen and no MIDI interface (a
// target puts its own on the bus).
void start_fuzz_pc();

void write_file(const std::string& name, const uint8_t* data, std::size_t size);

// The code gets these keys, then Esc as often as it asks; asking for more
// than a few thousand keys beyond them is taken as a loop that never ends.
void feed_keys(std::vector<uint16_t> keys);

// A key for an input byte, from the keys the program knows.
uint16_t key_for_byte(uint8_t byte);

}  // namespace fuzz
