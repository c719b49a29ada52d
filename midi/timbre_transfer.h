// Moving a whole timbre between a part of the module and memory, without any
// screen: the editor's MIDI commands and the command-line tool share it.
#pragma once

#include <chrono>

#include "timbre/timbre_data.h"

namespace midi {

// How long the answer may take to begin after the request, and to go on
// after each of its bytes; other input does not extend it.
constexpr std::chrono::milliseconds answer_timeout{1000};

// Resets and re-probes the interface and puts it into UART mode; false when no
// interface answered (the driver is then not installed).
bool open_midi_link();
// After a transfer: the interface is released unless auto-send keeps it.
void close_midi_link();
// Releases the interface on the way out of the program.
void release_midi();

// On an open link: asks part 1..6 for its timbre and collects the 50 data
// bytes of the answer into block, without the real-time bytes (F8..FF) that
// may run through it. False when no answer began within timeout of the
// request or it stopped for timeout; block is then unchanged.
bool read_part_timbre(int part, timbre::TimbreData& block, std::chrono::milliseconds timeout = answer_timeout);
// On an open link: the whole-timbre data set for part 1..6.
void send_part_timbre(int part, const timbre::TimbreData& block);

}  // namespace midi
