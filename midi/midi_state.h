// What the MIDI link remembers between commands: the part auto-send talks to.
#pragma once

namespace midi {

extern char auto_send;   // '1' while every edited value goes to the module at once
extern int midi_part;    // the part (1..6) of the last transfer or auto-send

}  // namespace midi
