#include "midi/midi_state.h"

namespace midi {

char auto_send;
int midi_part;

}  // namespace midi
