// The virtual PC the in-process benchmarks run on: a headless screen, a work
// folder with a tone file, and the MIDI interface at 0x330 wired
// to the built-in module through a backend that notes when each byte arrives.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

#include "platform/machine/machine.h"

namespace bench {

using Clock = std::chrono::steady_clock;

// Puts the editor into its start state and opens the screen afresh on adapter,
// in a work folder of its own; the current timbre becomes the module's first
// factory timbre.
void open_screen(platform::VideoAdapter adapter);

// The PC's interface at 0x330 wired to the built-in module: there with every
// screen open_screen opens; without one, on the last adapter's PC.
void open_midi();

// Bytes that have crossed the cable to the module, and when the last one did.
std::size_t bytes_to_module();
Clock::time_point last_byte_to_module();
// Sleeps until count bytes in all have crossed to the module (at most two
// seconds) and returns when the last of them did; a wait that spins would be
// counted in the CPU figures.
Clock::time_point wait_bytes_to_module(std::size_t count);
// A module that takes every byte and answers nothing, until set back.
void set_module_silent(bool silent);
// When the last byte from the module reached the interface.
Clock::time_point last_byte_from_module();
// Bytes from the module so far; the wait sleeps until count in all have come
// (at most two seconds) and returns when the last of them did.
std::size_t bytes_from_module();
Clock::time_point wait_bytes_from_module(std::size_t count);

// CPU time the whole process (every thread) has used so far.
double process_cpu_seconds();

// Keys for the code to take: each is handed over when it asks for a key;
// on_last runs as the last one is handed over.
void feed_keys(std::initializer_list<uint16_t> keys, std::function<void()> on_last = {});

}  // namespace bench
