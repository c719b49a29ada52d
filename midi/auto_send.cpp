#include "midi/auto_send.h"

#include "midi/midi_commands.h"
#include "midi/midi_state.h"
#include "midi/mpu_driver.h"
#include "shell/shell.h"

namespace midi {

void auto_send_setup() {
    const int part = ask_part_number("Auto-send on part nr:");
    if (part == 0) return;
    midi_part = part;
    auto_send = AutoSend::on;
    platform::setcolor(1);
    shell::field_print(20, shell::screen_x(8), shell::screen_y(260), "%s %-1u",
                       "AUTO-SEND ON PART:", static_cast<unsigned>(midi_part));
    start_midi_link();
}

void send_on_request() {
    auto_send = AutoSend::off;
    shell::field_erase(shell::screen_x(8), shell::screen_y(260), 20);
    mpu_reset();
    mpu_uninstall();
}

}  // namespace midi
