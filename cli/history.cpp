// history, undo, redo and restore: the versions the store keeps of a library
// or tone file, or of the module's six parts, and writing one of them back.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

#include "cli/commands.h"
#include "cli/module_history.h"
#include "cli/tool.h"
#include "platform/machine/termination.h"
#include "store/store.h"
#include "tones/tone_format.h"

namespace cli {

namespace {

using store::Action;
using store::Version;
using Record = std::array<uint8_t, library::record_size>;

// The module's history: a key no file has, since a file's is an absolute path.
constexpr const char* module_key = "module:";
// Takes the place of a path in messages, so that history_of and version_argument serve the module
// as they serve a file.
const std::string module_name = "the module";

// A StoreError becomes a Failure, so the commands that cannot work without a history end with its
// text as their error. record_module_parts does not come through here, because it can go on
// without a store.
store::Store& history_store() {
    try {
        return store::required_store();
    } catch (const store::StoreError& e) {
        throw Failure(e.what());
    }
}

// Ends the store's transaction unless it was committed.
struct Transaction {
    // If begin() throws, the object was never made and the destructor does not run, so only a
    // transaction that was begun is rolled back.
    explicit Transaction(store::Store& s) : store(s) { store.begin(); }
    // Runs on each way out of the scope: an early return, an exception, and also after commit(),
    // when nothing of this transaction is left to take back.
    ~Transaction() { store.rollback(); }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    store::Store& store;
};

// The states undo and redo step through, as an editor's undo does: every
// version that put a new content in place (a change, or one found) ends what
// could be redone and becomes the current state; an undo steps one back, a
// redo one forward. Indexes into the versions.
struct UndoState {
    // Holds only found and change versions. Undo and redo versions move current but are never
    // states themselves, as they repeat the content of one.
    std::vector<std::size_t> states;
    std::size_t current = 0;  // into states; meaningless while states is empty
};

// Replays the history from the oldest version on. With change, change, change, undo, undo, change
// the states are 0, 1, 2 and current goes from 2 down to 0; the last change then cuts the states
// to 0 alone and appends 5, leaving 0, 5 with current at 1.
UndoState undo_state(const std::vector<Version>& versions) {
    UndoState u;
    for (std::size_t i = 0; i < versions.size(); ++i) {
        switch (versions[i].action) {
        case Action::found:
        case Action::change:
            // Drops the states after current, which could still be redone until now. The test for
            // empty matters: resizing an empty list to 1 would put in a state 0 that no version
            // stands for.
            if (!u.states.empty()) u.states.resize(u.current + 1);
            u.states.push_back(i);
            u.current = u.states.size() - 1;
            break;
        case Action::undo:
            // The first state is the floor; without the test the unsigned index would wrap around.
            if (u.current > 0) --u.current;
            break;
        case Action::redo:
            if (u.current + 1 < u.states.size()) ++u.current;
            break;
        }
    }
    return u;
}

// A remainder shorter than a record would be dropped, so callers pass only content that is_library
// accepted, or none at all.
std::vector<Record> records_of(const std::vector<uint8_t>& content) {
    std::vector<Record> records(content.size() / library::record_size);
    for (std::size_t i = 0; i < records.size(); ++i)
        std::memcpy(records[i].data(), content.data() + i * library::record_size, library::record_size);
    return records;
}

// not_a_library answers with the reason as text, so an empty answer means the content is a
// library.
bool is_library(const std::vector<uint8_t>& content) { return not_a_library(content).empty(); }

struct Changes {
    std::size_t added = 0, removed = 0, changed = 0, moved = 0;
};

// What took a library from a to b: records that kept their order (the longest
// run of equal records the two share in order) are unchanged; other equal
// records moved; of the rest, one of a and one of b with the same entry name,
// or else the same timbre data, are one record changed; what is left was
// removed from a or added to b.
Changes changes_between(const std::vector<Record>& a, const std::vector<Record>& b) {
    const std::size_t n = a.size(), m = b.size();
    // lcs[i][j] is the length of the longest run that a from i on and b from j on share in order.
    // The extra row and column stay 0 and stand for the end of either side, so the loops need no
    // case for it.
    std::vector<std::vector<uint16_t>> lcs(n + 1, std::vector<uint16_t>(m + 1, 0));
    // Goes from the end to the start, because each cell is worked out from the cells at i + 1 and
    // j + 1.
    for (std::size_t i = n; i-- > 0;)
        for (std::size_t j = m; j-- > 0;)
            lcs[i][j] =
                a[i] == b[j] ? static_cast<uint16_t>(lcs[i + 1][j + 1] + 1) : std::max(lcs[i + 1][j], lcs[i][j + 1]);
    // A marked record is accounted for. Every later pass looks at unmarked ones only, so no record
    // is counted twice.
    std::vector<bool> used_a(n, false), used_b(m, false);
    // Walks the table forward and marks the records that kept their order. From A B C to B C A,
    // skipping A leaves a run of 2 and skipping B in b only 1, so A is skipped and B and C are
    // matched; A stays unmarked on both sides and is counted below as 1 moved.
    for (std::size_t i = 0, j = 0; i < n && j < m;) {
        if (a[i] == b[j]) {
            used_a[i++] = used_b[j++] = true;
        } else if (lcs[i + 1][j] >= lcs[i][j + 1]) {
            ++i;
        } else {
            ++j;
        }
    }
    Changes c;
    // Pairs each unmarked record of a with the first unmarked one of b that same accepts. The
    // three calls below go from the strictest likeness to the loosest, and their order decides the
    // counts.
    auto pair_by = [&](auto same, std::size_t& count) {
        for (std::size_t i = 0; i < n; ++i) {
            if (used_a[i]) continue;
            for (std::size_t j = 0; j < m; ++j) {
                if (used_b[j] || !same(a[i], b[j])) continue;
                used_a[i] = used_b[j] = true;
                ++count;
                break;
            }
        }
    };
    // Has to come first: an equal record also has an equal name, and would be counted as changed
    // by the next pass.
    pair_by([](const Record& x, const Record& y) { return x == y; }, c.moved);
    // The first 12 bytes are the entry name; a pair here kept its name and got other data.
    pair_by([](const Record& x, const Record& y) { return std::equal(x.begin(), x.begin() + 12, y.begin()); },
            c.changed);
    // Everything after the name is equal, so a pair here was renamed.
    pair_by([](const Record& x, const Record& y) { return std::equal(x.begin() + 12, x.end(), y.begin() + 12); },
            c.changed);
    c.removed = static_cast<std::size_t>(std::count(used_a.begin(), used_a.end(), false));
    c.added = static_cast<std::size_t>(std::count(used_b.begin(), used_b.end(), false));
    return c;
}

// Kinds with a count of 0 are left out: 2 added and 1 moved give "2 added, 1 moved".
std::string changes_text(const Changes& c) {
    std::string text;
    auto add = [&](std::size_t n, const char* what) {
        if (n == 0) return;
        text += (text.empty() ? "" : ", ") + std::to_string(n) + " " + what;
    };
    add(c.added, "added");
    add(c.removed, "removed");
    add(c.changed, "changed");
    add(c.moved, "moved");
    return text.empty() ? "no record changed" : text;
}

// "qdl55tool delete MINE.tmb 3", "first seen", "qdl55tool undo MINE.tmb (back to version 3)".
std::string made_by(const Version& v) {
    // A version that names no program, such as one note_current adds, is shown by its command
    // alone.
    std::string text = v.program.empty() ? v.command : v.program + " " + v.command;
    if (v.action == Action::undo || v.action == Action::redo)
        text += " (back to version " + std::to_string(v.target) + ")";
    return text;
}

// The library test comes before the size test, so content that passes as a library is always given
// in records.
std::string content_text(const std::vector<uint8_t>& content) {
    if (is_library(content)) return count_of(content.size() / library::record_size, "record", "records");
    if (content.size() == static_cast<std::size_t>(tones::file_bytes)) return "a tone file";
    return count_of(content.size(), "byte", "bytes");
}

// Never returns an empty list, so callers may use back() without a test. The key chooses the
// history; path is only for the messages.
std::vector<Version> history_of(store::Store& s, const std::string& path, const std::string& key) {
    std::vector<Version> versions;
    try {
        versions = s.versions(key);
    } catch (const store::StoreError& e) {
        throw Failure(e.what());
    }
    if (versions.empty()) {
        if (key == module_key)
            throw Failure(module_name + ": no version in the store " + s.path() + " (send LIB --all records one)");
        throw Failure(path + ": no history in the store " + s.path());
    }
    return versions;
}

// Version n is found at index n - 1, so this needs the whole history, oldest first. The result
// refers into versions and is good only until that vector grows or goes away.
const Version& version_argument(const std::vector<Version>& versions, const std::string& path,
                                const std::string& text) {
    const int n = parse_number(text, 1, 1 << 30, "the version");
    if (static_cast<std::size_t>(n) > versions.size())
        throw Failure(path + ": no version " + text + " (its history has " +
                      count_of(versions.size(), "version", "versions") + ")");
    return versions[static_cast<std::size_t>(n) - 1];
}

Library version_library(const std::string& name, const std::vector<uint8_t>& content) {
    return library_from_bytes(name, content);
}

// The value of --diff is the older side. With a second version among the arguments the two
// versions are compared; without one, the version is compared with what the file holds now.
int history_diff(const Arguments& a, const std::string& path, const std::vector<Version>& versions) {
    const Version& from = version_argument(versions, path, *a.value("--diff"));
    const std::string from_name = path + " version " + std::to_string(from.number);
    if (a.positional.size() == 2) {
        const Version& to = version_argument(versions, path, a.positional[1]);
        return diff_libraries(from_name, version_library(from_name, from.content),
                              path + " version " + std::to_string(to.number),
                              version_library(path + " version " + std::to_string(to.number), to.content));
    }
    return diff_libraries(from_name, version_library(from_name, from.content), path, load_library(path));
}

bool same_content(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) { return a == b; }

// Under the file's lock and the store's: the file's content now, recorded as
// found when no version holds it, so that what undo or restore writes over
// can be had back too.
void note_current(store::Store& s, const std::string& key, std::vector<Version>& versions,
                  const std::vector<uint8_t>& current) {
    // Only the newest version is compared. Content equal to an older one is recorded all the same,
    // since the file no longer holds what the history says it does.
    if (same_content(versions.back().content, current)) return;
    store::Note note{"", "changed by another program", Action::found};
    // The caller's list gets the new version too, so that undo_state counts it without reading the
    // store again. Number, action and content are all that the callers go on to use.
    Version v;
    v.number = s.add_version(key, note, current);
    v.action = Action::found;
    v.content = current;
    versions.push_back(std::move(v));
}

enum class Step { undo, redo };

// A step never removes versions; it adds one that holds the earlier content and names it as its
// target. After change 1, change 2 and an undo recorded as 3, a redo finds version 2 as the next
// state and adds version 4 with target 2.
int undo_or_redo(const Arguments& a, Step step) {
    const char* word = step == Step::undo ? "undo" : "redo";
    if (a.positional.size() != 1) throw UsageError("a library expected");
    const std::string& path = a.positional[0];
    require_file(path, "the library");
    store::Store& s = history_store();
    // The file's lock comes before the store's transaction, in the same order as in
    // restore_command; two runs taking them in opposite orders could each wait for the other.
    FileUpdate file(path);
    // Undo needs a file that was there already, whereas restore_command also accepts one that
    // FileUpdate has just made.
    if (file.created()) throw Failure(path + ": cannot open: " + std::strerror(ENOENT));
    const std::string key = store::history_key(file.real_path());
    try {
        Transaction t(s);
        std::vector<Version> versions = history_of(s, path, key);
        // Must come before undo_state: a change by another program then counts as the current
        // state, so undo goes back to the version before it and redo has nothing ahead. If the
        // step turns out impossible, the Failure rolls this version back as well.
        note_current(s, key, versions, file.read());
        const UndoState u = undo_state(versions);
        // Also false for both steps while there are no states, so the index below stays within
        // them.
        const bool possible = step == Step::undo ? u.current > 0 : u.current + 1 < u.states.size();
        if (!possible)
            throw Failure(path + ": nothing to " + word + " (" + count_of(versions.size(), "version", "versions") +
                          " recorded; see " + program + " history)");
        // Refers into versions, which must not grow from here on.
        const Version& back = versions[u.states[step == Step::undo ? u.current - 1 : u.current + 1]];
        const platform::WholeWrite whole;  // a signal waits for the file and its version
        // Version and catalog are written inside the transaction and the file is replaced before
        // the commit, so an exception from the replacing leaves no version of a write that did not
        // happen.
        s.add_version(key, {program, command_line(), step == Step::undo ? Action::undo : Action::redo, back.number},
                      back.content);
        s.catalog_written_library(key, back.content);
        file.replace_unrecorded(back.content);
        s.commit();
        say_done(a, path,
                 std::string(step == Step::undo ? "undone" : "redone") + ": back to version " +
                     std::to_string(back.number) + " (" + content_text(back.content) + ")");
    } catch (const store::StoreError& e) {
        throw Failure(e.what());
    }
    return exit_done;
}

// The versions one a line, or (json) as one array.
void print_versions(const std::vector<Version>& versions, bool json) {
    if (json) std::printf("[");
    for (std::size_t i = 0; i < versions.size(); ++i) {
        const Version& v = versions[i];
        const bool library = is_library(v.content);
        Changes c;
        bool compared = false;
        if (library) {
            const std::vector<uint8_t> none;
            const std::vector<uint8_t>& before = i == 0 ? none : versions[i - 1].content;
            // The first version is compared with nothing, so the JSON counts all its records as
            // added, while the text line leaves the counts out. A library that follows other
            // content is not compared, and its counts stay 0.
            if (i == 0 || is_library(before)) {
                c = changes_between(records_of(before), records_of(v.content));
                compared = i > 0;
            }
        } else if (i > 0 && versions[i - 1].content != v.content) {
            // Content that is no library has no records to compare, so any difference counts as
            // one change.
            c.changed = 1;
        }
        if (json) {
            std::printf("%s\n  {\"version\": %d, \"time\": %s, \"program\": %s, \"command\": %s, \"action\": \"%s\"",
                        i == 0 ? "" : ",", v.number, json_string(v.time).c_str(), json_string(v.program).c_str(),
                        json_string(escaped(v.command)).c_str(), store::action_name(v.action));
            // Versions are numbered from 1, so 0 means that the version goes back to none.
            if (v.target != 0) std::printf(", \"back_to\": %d", v.target);
            if (library) std::printf(", \"records\": %zu", v.content.size() / library::record_size);
            else std::printf(", \"records\": null, \"bytes\": %zu", v.content.size());
            std::printf(", \"added\": %zu, \"removed\": %zu, \"changed\": %zu, \"moved\": %zu}", c.added, c.removed,
                        c.changed, c.moved);
            continue;
        }
        std::string line =
            std::to_string(v.number) + "  " + v.time + "  " + escaped(made_by(v)) + ": " + content_text(v.content);
        if (compared) line += ", " + changes_text(c);
        else if (!library && i > 0) line += c.changed ? ", changed" : ", unchanged";
        std::printf("%s\n", line.c_str());
    }
    if (json) std::printf("\n]\n");
}

int module_history(const Arguments& a) {
    const std::string* diff = a.value("--diff");
    // With --module there is no library to name, so the one argument allowed is the second
    // version, and only together with --diff.
    if (!a.positional.empty() && (diff == nullptr || a.positional.size() > 1))
        throw UsageError(diff ? "at most a second version expected with --module" : "no library with --module");
    store::Store& s = history_store();
    const std::vector<Version> versions = history_of(s, module_name, module_key);
    if (diff == nullptr) {
        print_versions(versions, a.flag("--json"));
        return exit_done;
    }
    // The module is no file: without W the newest version stands for it.
    const Version& from = version_argument(versions, module_name, *diff);
    const Version& to =
        a.positional.empty() ? versions.back() : version_argument(versions, module_name, a.positional[0]);
    const std::string from_name = module_name + " version " + std::to_string(from.number);
    const std::string to_name = module_name + " version " + std::to_string(to.number);
    return diff_libraries(from_name, version_library(from_name, from.content), to_name,
                          version_library(to_name, to.content));
}

}  // namespace

int history_command(const Arguments& a) {
    // Comes before the checks on the arguments, which mean something else with --module.
    if (a.flag("--module")) return module_history(a);
    if (a.positional.empty() || a.positional.size() > 2) throw UsageError("a library expected");
    if (a.positional.size() == 2 && a.value("--diff") == nullptr) throw UsageError("one library expected");
    const std::string& path = a.positional[0];
    require_file(path, "the library");
    store::Store& s = history_store();
    const std::vector<Version> versions = history_of(s, path, store::history_key(path));
    if (a.value("--diff")) return history_diff(a, path, versions);

    const bool json = a.flag("--json");
    print_versions(versions, json);
    // Nothing may follow the array on the standard output, or it would no longer be valid JSON;
    // the remarks on the present file are for the text form only.
    if (json) return exit_done;
    // What the file holds now that no version does: the next write records it.
    if (file_exists(path)) {
        // The history is already printed, so a file that cannot be read only costs this remark and
        // does not fail the command.
        try {
            if (read_file(path) != versions.back().content)
                std::printf("%s now differs from version %d (changed by another program)\n", path.c_str(),
                            versions.back().number);
        } catch (const Failure&) {
        }
    } else {
        std::printf("%s is not there now\n", path.c_str());
    }
    return exit_done;
}

int undo_command(const Arguments& a) { return undo_or_redo(a, Step::undo); }

int redo_command(const Arguments& a) { return undo_or_redo(a, Step::redo); }

// Works in three ways: a version of the module written to a file, a library's version written to
// another file with -o, or the library itself replaced. Only the last adds to the history.
int restore_command(const Arguments& a) {
    if (a.flag("--module")) {
        if (a.positional.size() != 1) throw UsageError("a version expected with --module");
        if (a.value("-o") == nullptr) throw UsageError("--module needs -o OUT.tmb: the module is no file");
        // The result is not used; the call refuses a malformed number before the output is checked
        // or the store is opened.
        parse_number(a.positional[0], 1, 1 << 30, "the version");
        const Output out = output_argument(a, "-o OUT");
        check_output(out);
        const ModuleVersion v = module_version(a.positional[0]);
        write_library_output(out, v.content);
        say_written(a, out,
                    "version " + std::to_string(v.number) + " of " + module_name + " (" + content_text(v.content) +
                        ") written");
        return exit_done;
    }
    if (a.positional.size() != 2) throw UsageError("a library and a version expected");
    const std::string& path = a.positional[0];
    parse_number(a.positional[1], 1, 1 << 30, "the version");
    store::Store& s = history_store();
    if (a.value("-o")) {
        require_file(path, "the library");
        const Output out = output_argument(a, "-o OUT");
        check_output(out, {{path, "the library"}});
        const std::vector<Version> versions = history_of(s, path, store::history_key(path));
        const Version& v = version_argument(versions, path, a.positional[1]);
        write_library_output(out, v.content);
        say_written(
            a, out,
            "version " + std::to_string(v.number) + " of " + path + " (" + content_text(v.content) + ") written");
        return exit_done;
    }
    require_file(path, "the library");
    FileUpdate file(path);
    const std::string key = store::history_key(file.real_path());
    try {
        Transaction t(s);
        std::vector<Version> versions = history_of(s, path, key);
        // A copy, not a reference, because note_current may append to versions and move its
        // elements. Choosing before that call also means that the number the found version is
        // about to get cannot be asked for.
        const Version v = version_argument(versions, path, a.positional[1]);
        // A file that was only just made held nothing that could be worth having back.
        if (!file.created()) note_current(s, key, versions, file.read());
        const platform::WholeWrite whole;
        // Recorded as a change, so the restored content is a new state and can be undone: with
        // versions 1 to 3, restoring 1 adds version 4, and an undo then goes back to 3.
        s.add_version(key, {program, command_line(), Action::change}, v.content);
        s.catalog_written_library(key, v.content);
        file.replace_unrecorded(v.content);
        s.commit();
        say_done(a, path, "restored to version " + std::to_string(v.number) + " (" + content_text(v.content) + ")");
    } catch (const store::StoreError& e) {
        throw Failure(e.what());
    }
    return exit_done;
}

// Keeps the parts read before a send, but never stops the send over the store: with no store it
// does nothing, and a StoreError is only reported.
void record_module_parts(std::span<const uint8_t> library) {
    store::Store* s = store::recording_store(program);
    if (s == nullptr) return;
    try {
        Transaction t(*s);
        const std::optional<std::vector<uint8_t>> last = s->last_content(module_key);
        // The same parts as last time add no version, so repeated sends do not fill the history.
        // The four-iterator form compares the lengths too, and the early return ends the
        // transaction by rollback.
        if (last && std::equal(last->begin(), last->end(), library.begin(), library.end())) return;
        s->add_version(module_key, {program, command_line(), Action::change}, library);
        s->commit();
    } catch (const store::StoreError& e) {
        std::fprintf(stderr, "%s: store %s; the parts read before the send are not recorded\n", program, e.what());
    }
}

// Returns the content by value, because the list it is taken from ends with this call.
ModuleVersion module_version(const std::string& text) {
    store::Store& s = history_store();
    const std::vector<Version> versions = history_of(s, module_name, module_key);
    const Version& v = version_argument(versions, module_name, text);
    return {v.number, v.content};
}

}  // namespace cli
