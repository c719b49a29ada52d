// The timbre editor's screens: the value panel, the envelope graph, the field
// editors and the five edit boxes.
#pragma once

#include <cstdint>

#include "shell/shell.h"
#include "timbre/value_panel.h"

namespace timbre {

// The colour of a field while it is edited (value_colour: at rest).
inline int editing_colour() { return shell::colour_mode() ? 4 : 1; }

// The value panel as the editor shows it: a missing tone file is reported in
// the message box.
void draw_timbre_values();

// Reads one key for the byte at position and applies + or - within the limits;
// returns the key's character (0 for a key without one).
int read_edit_key(int position, int min, int max);

struct Field;
// Changes a field's byte with + and - until Enter, showing its text at its
// place; for the fields that keys step through (numbers, tables, waveform, bars).
void edit_field(const Field& field);

void name_tone_box();
void level_box();
void pitch_box();
void vibrato_box();
void envelope_box();

// Where auto-send joins the editor: after every key in a field, and after a
// new timbre name (the whole block).
void auto_send_parameter(int position);
void auto_send_timbre();

}  // namespace timbre
