// The start state that every in-process run begins from: whatever a run
// before left in the editor's globals is gone.
#include <gtest/gtest.h>

#include <cstring>

#include "library/library_state.h"
#include "midi/midi_state.h"
#include "platform/video/graphics.h"
#include "editor/program_state.h"
#include "shell/shell.h"
#include "tests/support/editor_fixture.h"
#include "timbre/timbre_data.h"
#include "tones/tones.h"

namespace {

using ProgramState = test::HeadlessScreen;

TEST_F(ProgramState, WhatARunLeftIsGoneAndTheStartBuffersAreThere) {
    // A run that ended inside a box, with every global changed.
    shell::popup_open(100, 100, 300, 150, 4);
    shell::modified_mark = '*';
    std::strcpy(shell::help_context, "5>>>>>");
    timbre::current_timbre[timbre::pos::level] = 99;
    std::strcpy(library::library_name, "LIB");
    std::strcpy(library::library_path, "LIB.tmb");
    std::strcpy(library::timbre_name, "BASS");
    library::current_slot = 7;
    library::library_names[3].fill('X');
    tones::tone_names[0].fill('N');
    tones::tone_types[127].fill('T');
    tones::chosen_tone_file = tones::tone_file_name('3');
    midi::auto_send = midi::AutoSend::on;
    midi::midi_part = 4;

    editor::start_program_state();

    EXPECT_EQ(shell::scale_x, 0.0f);
    EXPECT_EQ(shell::scale_y, 0.0f);
    EXPECT_EQ(shell::modified_mark, '\0');
    ASSERT_NE(shell::help_context, nullptr);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(shell::help_context[i], '\0') << "help tag byte " << i;
    EXPECT_EQ(timbre::current_timbre.bytes, timbre::TimbreData{}.bytes);
    EXPECT_FALSE(library::library_open());
    EXPECT_NE(library::library_path, nullptr);
    EXPECT_STREQ(library::timbre_name, "");
    EXPECT_EQ(library::current_slot, 0);
    for (const library::NameEntry& entry : library::library_names) EXPECT_EQ(entry, library::NameEntry{});
    EXPECT_EQ(tones::tone_names, tones::ToneTable{});
    EXPECT_EQ(tones::tone_types, tones::ToneTable{});
    EXPECT_STREQ(tones::chosen_tone_file.data(), "");
    EXPECT_EQ(midi::auto_send, midi::AutoSend::not_chosen);
    EXPECT_EQ(midi::midi_part, 0);

    // The box left open is forgotten: the next run opens its own.
    shell::graphics_start();
    shell::popup_open(100, 100, 300, 150, 4);
    shell::popup_close(100, 100);
}

}  // namespace
