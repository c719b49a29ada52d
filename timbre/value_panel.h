// The value panel and the envelope graph: current_timbre drawn with the
// painter and the drawing conventions only, for the editor's screen and for
// pictures drawn off the screen.
#pragma once

#include "shell/drawing.h"

namespace timbre {

// The colour of a value shown at rest.
inline int value_colour() { return shell::colour_mode() ? 62 : 1; }

// What the panel does once it found the tone file of the timbre's card
// missing, given the file's name (empty when the card byte names no file);
// the tone name and type stay blank either way. The editor shows its message
// here; a picture drawn off the screen passes nothing.
using ToneFileMissing = void (*)(const char* file_name);

void draw_timbre_values(ToneFileMissing tone_file_missing);
void draw_envelope_graph();

}  // namespace timbre
