// The editor's own screens: the main screen, its menus and its loop.
#pragma once

#include "shell/drawing.h"

namespace editor {

int file_menu();  // 1 when Quit was chosen
void midi_menu();
void tones_menu();
void options_menu();

void run_logo();
int editor_main();

}  // namespace editor
