// rename, delete, move and copy: a library's records managed in place, every
// other record kept byte for byte.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "cli/commands.h"
#include "cli/records.h"

namespace cli {

std::array<uint8_t, library::name_size> entry_name_argument(const std::string& name) {
    if (name.size() > library::name_size)
        throw UsageError("the name \"" + escaped(name) + "\" has " + std::to_string(name.size()) +
                         " characters; the editor takes at most " + std::to_string(library::name_size));
    for (const char c : name)
        if (c < 32 || c > 126)
            throw UsageError("the name \"" + escaped(name) + "\" holds a character the editor cannot type");
    return library::typed_entry_name(name);
}

void change_library(const std::string& path, const std::function<bool(std::vector<library::LibraryRecord>&)>& change) {
    require_file(path, "the library");
    FileUpdate file(path);
    // Locking made it; it goes again when file ends.
    if (file.created()) throw Failure(path + ": cannot open: " + std::strerror(ENOENT));
    Library lib = library_from_bytes(path, file.read());
    if (change(lib.records)) file.replace(library_file_bytes(path, lib.records));
}

namespace {

// Without the blanks the name prompt fills in.
std::string quoted_name(std::span<const uint8_t> entry_name) {
    return "\"" + escaped(library::trimmed_name(text_until_zero(entry_name).c_str())) + "\"";
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace

int rename_command(const Arguments& a) {
    if (a.positional.size() != 3) throw UsageError("a library, a record number and a name expected");
    const std::string& path = a.positional[0];
    record_number(a.positional[1]);
    const auto name = entry_name_argument(a.positional[2]);
    std::string done;  // said once the file is in place
    change_library(path, [&](std::vector<library::LibraryRecord>& records) {
        const std::size_t k = record_index(path, a.positional[1], records.size());
        done = "record " + std::to_string(k + 1) + " " + quoted_name(records[k].entry_name) + " renamed " +
               quoted_name(name);
        records[k].entry_name = name;
        return true;
    });
    say_done(a, path, done);
    return exit_done;
}

int delete_command(const Arguments& a) {
    if (a.positional.size() < 2) throw UsageError("a library and record numbers expected");
    const std::string& path = a.positional[0];
    for (std::size_t i = 1; i < a.positional.size(); ++i) record_number(a.positional[i]);
    std::size_t deleted = 0, left = 0;
    change_library(path, [&](std::vector<library::LibraryRecord>& records) {
        // All numbers name records as they are now, before any moves up.
        std::set<std::size_t> doomed;
        for (std::size_t i = 1; i < a.positional.size(); ++i)
            if (!doomed.insert(record_index(path, a.positional[i], records.size())).second)
                throw UsageError("record " + a.positional[i] + " is named twice");
        std::vector<library::LibraryRecord> kept;
        kept.reserve(records.size() - doomed.size());
        for (std::size_t k = 0; k < records.size(); ++k)
            if (doomed.count(k) == 0) kept.push_back(records[k]);
        records = std::move(kept);
        deleted = doomed.size();
        left = records.size();
        return true;
    });
    say_done(a, path, count_of(deleted, "record", "records") + " deleted, " + std::to_string(left) + " left");
    return exit_done;
}

int move_command(const Arguments& a) {
    if (a.positional.size() != 3) throw UsageError("a library and two record numbers expected");
    const std::string& path = a.positional[0];
    record_number(a.positional[1]);
    record_number(a.positional[2]);
    std::size_t from = 0, to = 0;
    change_library(path, [&](std::vector<library::LibraryRecord>& records) {
        from = record_index(path, a.positional[1], records.size());
        to = record_index(path, a.positional[2], records.size());
        const auto at = records.begin();
        if (from < to)
            std::rotate(at + static_cast<long>(from), at + static_cast<long>(from) + 1, at + static_cast<long>(to) + 1);
        else std::rotate(at + static_cast<long>(to), at + static_cast<long>(from), at + static_cast<long>(from) + 1);
        return from != to;
    });
    say_done(a, path, "record " + std::to_string(from + 1) + " moved to " + std::to_string(to + 1));
    return exit_done;
}

int copy_command(const Arguments& a) {
    if (a.positional.size() < 2) throw UsageError("a source library, record numbers and a library to add to expected");
    const std::string& source = a.positional.front();
    const std::string& dest = a.positional.back();
    require_file(dest, "the library added to");
    const std::span<const std::string> numbers(a.positional.begin() + 1, a.positional.end() - 1);
    for (const std::string& n : numbers) record_number(n);

    auto chosen = [&](const std::vector<library::LibraryRecord>& from) {
        if (numbers.empty()) return from;
        std::vector<library::LibraryRecord> picked;
        for (const std::string& n : numbers) picked.push_back(from[record_index(source, n, from.size())]);
        return picked;
    };
    // Read before the lock is taken (a pipe may be slow), unless it is the very
    // file that is added to: then it is read under the lock, as it is now.
    const bool into_itself = !is_standard_stream(source) && same_file(source, dest);
    std::vector<library::LibraryRecord> added;
    if (!into_itself) added = chosen(load_library(source).records);

    FileUpdate file(dest);
    const Library lib = library_from_bytes(dest, file.read());
    if (into_itself) added = chosen(lib.records);
    append_records(file, lib, added);
    say_done(a, dest, count_of(added.size(), "record", "records") + " copied from " + input_name(source));
    return exit_done;
}

}  // namespace cli
