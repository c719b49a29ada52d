// import: the whole-timbre data sets of a .syx file, or the records of a JSON
// export, appended to a library.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>

#include "cli/commands.h"
#include "cli/json_format.h"
#include "cli/syx.h"
#include "cli/tool.h"

namespace cli {

namespace {

// Far above an export of a whole library; text beyond it is no export.
constexpr std::size_t max_json_bytes = 16 * 1024 * 1024;

enum class Kind { unknown, syx, json };

// JSON text begins with '[', '{' or a blank before them, none of which a .syx
// file can begin with; a .syx file's first byte other than a real-time byte is F0.
bool begins_json(uint8_t first) {
    return first == '[' || first == '{' || first == ' ' || first == '\t' || first == '\n' || first == '\r';
}

struct Imported {
    std::vector<timbre::TimbreData> timbres;  // .syx: named from their own names
    std::vector<library::LibraryRecord> records;
    std::size_t count = 0;  // all that would be added
    bool failed = false;
    bool stopped = false;  // at more than fit, the rest unread: count is the least there are
};

// The records the library holds now, as its size tells, so that the input is
// read no further than what can fit into it. What it is, is checked under
// its lock once the input is read.
std::size_t records_now(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size % library::record_size != 0) return 0;
    return static_cast<std::size_t>(st.st_size / library::record_size);
}

struct Enough {};

void report_json_problems(const std::string& name, const JsonContents& contents) {
    for (std::size_t i = 0; i < contents.problems.size() && i < listed_problems; ++i)
        std::fprintf(stderr, "%s: %s:%d: %s\n", program, name.c_str(), contents.problems[i].line,
                     contents.problems[i].text.c_str());
    if (contents.problem_count > contents.problems.size())
        std::fprintf(stderr, "%s: %s: \u2026 and %zu more\n", program, name.c_str(),
                     contents.problem_count - contents.problems.size());
    if (contents.skipped > 0)
        std::fprintf(stderr, "%s: %s: %zu %s skipped\n", program, name.c_str(), contents.skipped,
                     contents.skipped == 1 ? "record" : "records");
}

Imported read_input(const std::string& path, OutOfRange out_of_range, std::size_t room) {
    const std::string name = input_name(path);
    Kind kind = Kind::unknown;
    // More timbres than a library holds cannot be added anyway: they are only counted.
    SyxReader syx(library::max_records);
    FileStart start;
    std::string text;
    bool stopped = false, over = false;
    try {
        read_file_in_pieces(path, [&](std::span<const uint8_t> piece) {
            // More than fit, and more to come: the count is the least there are.
            if (over) throw Enough{};
            // A library or tone file given in its place is refused before anything is done.
            if (kind == Kind::unknown) {
                const bool first_piece = start.real_time == 0;
                start.take(piece);
                if (first_piece && begins_json(piece[0])) {
                    kind = Kind::json;
                } else if (start.byte) {
                    if (*start.byte != start_of_exclusive)
                        throw Failure(name + ": not a .syx file (" + start.not_syx() +
                                      ") nor a JSON export (not with [ or {)");
                    kind = Kind::syx;
                }
            }
            // Real-time bytes before the first message go to the reader, which
            // drops them but counts them in the offsets it reports.
            if (kind != Kind::json) {
                syx.take(piece);
                over = syx.timbre_count() > room;
                return;
            }
            if (text.size() + piece.size() > max_json_bytes)
                throw Failure(name + ": more than " + std::to_string(max_json_bytes / (1024 * 1024)) +
                              " MB of text: not a JSON export of a library");
            text.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        });
    } catch (const Enough&) {
        stopped = true;
    }

    Imported imported;
    if (kind == Kind::json) {
        JsonContents contents = records_from_json(path, text, out_of_range, room);
        report_json_problems(name, contents);
        imported.records = std::move(contents.records);
        imported.count = imported.records.size();
        imported.failed = contents.skipped > 0;
        imported.stopped = contents.stopped;
        return imported;
    }
    const SyxContents contents = stopped ? syx.stopped() : syx.finish();
    imported.stopped = stopped;
    report_problems(name, contents, "; skipped");
    for (const SyxTimbre& t : contents.timbres) imported.timbres.push_back(t.data);
    imported.count = contents.timbre_count;
    imported.failed = contents.problem_count > 0;
    return imported;
}

}  // namespace

int import_command(const Arguments& a) {
    if (a.positional.size() != 2) throw UsageError("a .syx or JSON file and a library expected");
    const std::string& in_path = a.positional[0];
    const std::string& lib_path = a.positional[1];
    require_file(lib_path, "the library");
    // Read as a .syx or JSON file and then added to, it would be lost.
    if (same_regular_file(in_path, STDIN_FILENO, lib_path, STDIN_FILENO))
        throw UsageError("the library " + lib_path + " is the file imported (" + input_name(in_path) +
                         "); name another library");

    const std::size_t now = records_now(lib_path), most = static_cast<std::size_t>(library::max_records);
    const Imported in = read_input(in_path, a.flag("--raw") ? OutOfRange::taken_from_bytes : OutOfRange::refused,
                                   now < most ? most - now : 0);

    FileUpdate file(lib_path);
    const Library lib = library_from_bytes(lib_path, file.read());
    if (in.stopped) {
        // Refused for the records it has at least; the library that was measured
        // may have changed meanwhile, but a part of the input is never added.
        throw Failure(lib_path + ": " + std::to_string(lib.records.size()) + " records and at least " +
                      std::to_string(in.count) + " more would pass the limit of " +
                      std::to_string(library::max_records) + "; nothing was added");
    }
    check_room(lib_path, lib, in.count);
    std::vector<library::LibraryRecord> added = in.records;
    for (const timbre::TimbreData& t : in.timbres) added.push_back(record_named_from_timbre(t));
    // A library that is not there yet is made by an import that went well, even
    // of a file without timbres; one that failed leaves nothing behind.
    const bool made = !added.empty() || (file.created() && !in.failed);
    if (made) append_records(file, lib, added);
    const std::string done = count_of(added.size(), "timbre", "timbres") + " added from " + input_name(in_path);
    say_done(a, lib_path, made || !file.created() ? done : done + "; no library was made");
    return in.failed ? exit_failed : exit_done;
}

}  // namespace cli
