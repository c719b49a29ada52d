// The link between a program and one it started: the child shows its picture
// on the parent's monitor and reads the parent's keyboard, so both programs
// share one window (or one key script) as they would share one PC.
//
// The parent hands the child one end of a socket pair through an environment
// variable of the platform's own; the child sends requests, the parent answers.
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// Internal to the platform: the descriptor of the child's end.
constexpr const char* host_fd_variable = "QDL55_HOST_FD";

namespace host_message {
constexpr uint8_t hello = 'H';        // child: which video mode is on the monitor?
constexpr uint8_t mode = 'M';         // parent: the mode (one byte)
constexpr uint8_t frame = 'F';        // child: the picture to show; no answer
constexpr uint8_t key_request = 'K';  // child: one byte, 1 = wait for a key
constexpr uint8_t key = 'k';          // parent: the key (two bytes, little-endian)
constexpr uint8_t no_key = 'n';       // parent: nothing waiting
constexpr uint8_t key_break = 'b';    // parent: Ctrl-Break was pressed
constexpr uint8_t flush = 'C';        // child: empty the type-ahead buffer; no answer
}  // namespace host_message

// Parent side: serves the child on fd until the child closes its end, then
// puts the picture the monitor showed before back.
void serve_hosted_program(int fd);

// Child side. The host's descriptor, when this program was started by one.
std::optional<int> host_descriptor();
// Connects the monitor to the host; returns the video mode the host's monitor
// is in, for the PC's start.
uint8_t connect_to_host(int fd);
// Once the PC has started: its keyboard takes the host's keys.
void take_host_keyboard();
// Empties the host's type-ahead buffer too (nothing when not hosted).
void host_flush_keyboard();

}  // namespace platform
