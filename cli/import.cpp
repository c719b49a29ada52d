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
    require_file(lib_path, "the library");

    // More timbres than a library holds cannot be added anyway: they are only counted.
    const SyxContents contents = read_syx_file(syx_path, library::max_records);
    report_problems(input_name(syx_path), contents, "; skipped");

    FileUpdate file(lib_path);
    const Library lib = library_from_bytes(lib_path, file.read());
    check_room(lib_path, lib, contents.timbre_count);
    std::vector<library::LibraryRecord> added;
    for (const SyxTimbre& t : contents.timbres) added.push_back(record_named_from_timbre(t.data));
    // A library that is not there yet is made by an import that went well, even
    // of a file without timbres; one that failed leaves nothing behind.
    const bool failed = contents.problem_count > 0;
    if (!added.empty() || (file.created() && !failed)) append_records(file, lib, added);
    std::printf("%s: %zu %s added from %s\n", lib_path.c_str(), added.size(), added.size() == 1 ? "timbre" : "timbres",
                input_name(syx_path).c_str());
    return failed ? exit_failed : exit_done;
}

}  // namespace cli
