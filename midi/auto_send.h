// The Options menu's choice of how edits reach the module.
#pragma once

namespace midi {

void auto_send_setup();
void send_on_request();

}  // namespace midi
