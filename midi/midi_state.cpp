#include "midi/midi_state.h"

namespace midi {

AutoSend auto_send;
int midi_part;

}  // namespace midi
