// The parts of the PC that need large host libraries (the window's SDL2, the
// sequencer's RtMidi) are modules of their own, loaded only when a program
// uses them: a headless run or a tool that talks to the built-in module
// loads neither library nor the dozens that come with them.
//
// A module is looked for beside the program, then in lib/qdl55 beside the
// program's folder: bin/qdl55 finds lib/qdl55/ of its install prefix, the
// logo program in lib/qdl55/ finds its neighbours, and the programs of the
// build tree find the build's lib/qdl55/. The place comes from the program's
// own file, never from the environment, so no setting can make a program run
// code from elsewhere.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Each module exports one table under its entry name, a record derived from
// this one: the version of the interface the module was built for first.
struct ModuleTable {
    uint32_t version;
};

// Loads the module file_name and returns its table; a module stays loaded
// until the process ends, and loading it again gives the same table. On
// failure returns nullptr with a line in error naming the module's path and
// the reason: the dynamic loader's (a missing file or host library, a file
// that is no shared object), a file without the entry, or a table of another
// version.
const ModuleTable* load_module(const char* file_name, const char* entry, uint32_t version, std::string& error);

}  // namespace platform
