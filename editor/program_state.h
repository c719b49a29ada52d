// The whole editor in the state it starts in.
#pragma once

namespace editor {

// Puts every global of the editor (screen scale, pop-up box, help context,
// modified mark, current timbre, open library, tone tables, MIDI choices) into
// its start state and makes the two buffers the editor allocates at start.
// The entry calls it before it opens the screen; in-process runs (test
// fixtures, fuzz targets, benchmarks) call it before each run, so that none
// inherits what the one before left. The MIDI driver's state is not touched:
// mpu_uninstall puts it back, and release_midi is wiring, not state.
void start_program_state();

}  // namespace editor
