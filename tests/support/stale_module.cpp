// A module as another build of the programs would have made it: both entries,
// for an interface version this build does not have.
#include "platform/frontend/window_module.h"
#include "platform/midi/sequencer_module.h"

extern "C" __attribute__((visibility("default")))
const platform::WindowModule qdl55_window_module{{platform::window_module_version + 1}, nullptr, nullptr, nullptr};
extern "C" __attribute__((visibility("default")))
const platform::SequencerModule qdl55_sequencer_module{{platform::sequencer_module_version + 1}, nullptr, nullptr};
