// read, send and backup: the module's parts through the MIDI interface.
#include <array>

#include "cli/commands.h"
#include "cli/module_link.h"
#include "cli/syx.h"
#include "cli/tool.h"

namespace cli {

int read_command(const Arguments& a) {
    if (a.positional.size() != 1) throw UsageError("one part expected");
    const int part = parse_part(a.positional[0]);
    const Output out = output_argument(a, "-o FILE.syx");
    // Before the module is asked: the answer would have nowhere to go.
    check_output(out);

    ModuleLink link;
    const std::array<timbre::TimbreData, 1> timbre = {link.read(part)};
    write_output(out, syx_bytes(timbre, part));
    say_written(a, out, "the timbre of part " + std::to_string(part) + " written");
    return exit_done;
}

int send_command(const Arguments& a) {
    if (a.positional.size() != 2) throw UsageError("a .syx file and a part expected");
    const std::string& path = a.positional[0];
    const int part = parse_part(a.positional[1]);

    const SyxContents contents = read_syx_file(path, 1);
    report_problems(input_name(path), contents, "");
    if (contents.problem_count > 0) throw Failure(input_name(path) + ": not sent");
    if (contents.timbre_count != 1)
        throw Failure(input_name(path) + ": holds " + std::to_string(contents.timbre_count) +
                      " timbres; send takes one");
    const timbre::TimbreData& data = contents.timbres[0].data;

    ModuleLink link;
    link.send(part, data);
    const std::string what = "part " + std::to_string(part);
    const std::string done = "the timbre of " + input_name(path) + " sent";
    if (!a.flag("--verify")) {
        say_done(a, what, done);
        return exit_done;
    }
    const timbre::TimbreData back = link.read(part);
    std::string differences;
    for (std::size_t i = 0; i < data.bytes.size(); ++i)
        if (back[i] != data[i])
            differences += " " + std::to_string(i) + " (" + std::to_string(data[i]) + " sent, " +
                           std::to_string(back[i]) + " read)";
    if (!differences.empty())
        throw Failure("part " + std::to_string(part) + " differs from " + input_name(path) + " at byte" + differences);
    say_done(a, what, done + " and read back the same");
    return exit_done;
}

int backup_command(const Arguments& a) {
    if (a.positional.size() != 1) throw UsageError("one library expected");
    const std::string& path = a.positional[0];
    require_file(path, "the library");
    // A library that cannot be added to is found out before the module is asked.
    constexpr int parts = 6;
    check_room(path, load_library_or_empty(path), parts);

    std::vector<library::LibraryRecord> added;
    {
        ModuleLink link;
        for (int part = 1; part <= parts; ++part) added.push_back(record_named_from_timbre(link.read(part)));
    }
    // Read again under the lock: another program may have added records while
    // the module answered.
    FileUpdate file(path);
    append_records(file, library_from_bytes(path, file.read()), added);
    say_done(a, path, count_of(added.size(), "timbre", "timbres") + " added from parts 1 to " + std::to_string(parts));
    return exit_done;
}

}  // namespace cli
