// What the MIDI link remembers between commands: the part auto-send talks to.
#pragma once

namespace midi {

// Which of the MIDI menu's two sending modes was last chosen. The choice also
// decides whether a transfer releases the interface after it (close_midi_link).
enum class AutoSend : char {
    not_chosen = '\0',  // neither yet: edits are not sent, and a transfer keeps the interface installed
    off = '0',          // Send on request: edits are not sent, every transfer releases the interface
    on = '1',           // Auto-send: every edited value goes to midi_part at once; the interface stays installed
};

extern AutoSend auto_send;
extern int midi_part;  // the part (1..6) of the last transfer or auto-send

}  // namespace midi
