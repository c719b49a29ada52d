// The link as the editor's edits use it: the current timbre sent whole or one
// parameter. It has no screen: a link that did not open is for the caller to
// tell.
#pragma once

namespace midi {

// Opens the link, sends the current timbre to part 1..6 and closes the link
// again (unless auto-send keeps it); false, nothing sent, when no interface
// answered.
bool send_timbre_to_part(int part);
int send_parameter(int part, int offset);

}  // namespace midi
