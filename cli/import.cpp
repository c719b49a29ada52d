// import: the whole-timbre data sets of a .syx file appended to a library.
#include <cstdio>

#include "cli/commands.h"
#include "cli/syx.h"
#include "cli/tool.h"

namespace cli {

int import_command(std::span<const std::string> args) {
    const Arguments a = parse_arguments(args, {}, {});
    if (a.positional.size() != 2) throw UsageError("a .syx file and a library expected");
    const std::string& syx_path = a.positional[0];
    const std::string& lib_path = a.positional[1];

    const SyxContents contents = parse_syx(read_file(syx_path));
    for (const SyxProblem& p : contents.problems)
        std::fprintf(stderr, "%s: %s; skipped\n", program, describe(syx_path, p).c_str());

    FileUpdate file(lib_path);
    const Library lib = library_from_bytes(file.read());
    std::vector<library::LibraryRecord> added;
    for (const SyxTimbre& t : contents.timbres) added.push_back(record_named_from_timbre(t.data));
    // A library that is not there yet is made even when the file held no timbre.
    if (!added.empty() || file.created()) append_records(file, lib, added);
    std::printf("%s: %zu timbres added from %s\n", lib_path.c_str(), added.size(), syx_path.c_str());
    return contents.problems.empty() ? exit_done : exit_failed;
}

}  // namespace cli
