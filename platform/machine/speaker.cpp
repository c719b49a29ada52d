#include "platform/machine/speaker.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/machine/host_file.h"
#include "platform/machine/machine.h"
#include "platform/machine/machine_clock.h"

namespace platform {

namespace {

SpeakerOutput output;
unsigned tone_hz = 0;
uint64_t tone_start_ms = 0;

void log_tone(unsigned hz, uint64_t ms) {
    AppendLog& log = sound_log();
    if (!log.is_open()) return;
    char line[48];
    std::snprintf(line, sizeof line, "%u Hz %llu ms", hz, static_cast<unsigned long long>(ms));
    log.write_line(line);
}

}  // namespace

void set_speaker_output(SpeakerOutput out) { output = std::move(out); }

void speaker_on(unsigned frequency_hz) {
    if (tone_hz) speaker_off();
    tone_hz = frequency_hz;
    tone_start_ms = machine_time_ms();
    if (output.tone) output.tone(frequency_hz);
}

void speaker_off() {
    if (!tone_hz) return;
    if (output.tone) output.tone(0);
    log_tone(tone_hz, machine_time_ms() - tone_start_ms);
    tone_hz = 0;
}

void delay_ms(unsigned ms) {
    machine_time_pass_ms(ms);
    if (output.real_time) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void beep(unsigned frequency_hz, unsigned ms) {
    speaker_on(frequency_hz);
    delay_ms(ms);
    speaker_off();
}

}  // namespace platform
