// The PC speaker, and the waits of the program.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

void speaker_on(unsigned frequency_hz);
void speaker_off();
// Waits; on the headless PC no real time passes, the machine clock just moves on.
void delay_ms(unsigned ms);
// A tone of a frequency for a duration: on, wait, off.
void beep(unsigned frequency_hz, unsigned ms);

// How the speaker is heard: the window plays a square wave; headless is silent.
struct SpeakerOutput {
    std::function<void(unsigned frequency_hz)> tone;  // 0 = silent
    bool real_time = false;                           // delays really wait
};
void set_speaker_output(SpeakerOutput output);

}  // namespace platform
