// catalog: every timbre of the user's libraries, .syx files and JSON exports
// in the store, one entry per sound (card, tone and parameters) with every
// file, record and name it was seen under, and the user's tags.
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>

#include "cli/commands.h"
#include "cli/json_format.h"
#include "cli/syx.h"
#include "cli/tool.h"
#include "store/store.h"

namespace cli {

namespace {

namespace fs = std::filesystem;
using store::CatalogEntry;
using store::CatalogSound;
using store::Sound;

// The commands get the store here, so a StoreError while opening it reaches the user as a Failure
// like the others.
store::Store& catalog_store() {
    try {
        return store::required_store();
    } catch (const store::StoreError& e) {
        throw Failure(e.what());
    }
}

// Bytes before 24 don't count as sound, so timbres that differ only there share one catalog entry.
// holds and catalog_export_command copy back to the same offset; the three must agree.
Sound sound_of(const timbre::TimbreData& data) {
    Sound s;
    std::copy(data.bytes.begin() + 24, data.bytes.end(), s.begin());
    return s;
}

std::string trimmed(const std::string& text) { return library::trimmed_name(text.c_str()); }

// The kind picks the reader in entries_of; other gives no entries, and catalog_add_command counts
// the file as skipped.
enum class Kind { library, syx, json, other };

// As import tells them apart; a library first, which is never only text.
Kind kind_of(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return Kind::other;
    if (not_a_library(bytes).empty()) return Kind::library;
    // MIDI real-time bytes may stand before the first message of a dump, so they are passed over
    // before the look for start_of_exclusive.
    const auto first = std::find_if_not(bytes.begin(), bytes.end(), is_real_time);
    if (first != bytes.end() && *first == start_of_exclusive) return Kind::syx;
    // Just the first character that is not white space is looked at; whether the rest is good JSON
    // is left to records_from_json.
    const auto text = std::find_if_not(bytes.begin(), bytes.end(), [](uint8_t b) { return std::isspace(b) != 0; });
    if (text != bytes.end() && (*text == '[' || *text == '{')) return Kind::json;
    return Kind::other;
}

// The timbres of a file, each with its record number and name; nothing for a
// file of another kind.
std::optional<std::vector<CatalogEntry>> entries_of(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Records are numbered k + 1, in the order the reader gives them, to agree with the numbers
    // record_index takes.
    std::vector<CatalogEntry> entries;
    switch (kind_of(bytes)) {
    case Kind::library: {
        const Library lib = library_from_bytes(path, bytes);
        for (std::size_t k = 0; k < lib.records.size(); ++k)
            entries.push_back(
                {static_cast<int>(k + 1), sound_of(lib.records[k].data), trimmed(entry_name_text(lib.records[k]))});
        return entries;
    }
    case Kind::syx: {
        SyxReader reader(std::size_t{1} << 20);
        reader.take(bytes);
        const SyxContents contents = reader.finish();
        for (std::size_t k = 0; k < contents.timbres.size(); ++k)
            entries.push_back({static_cast<int>(k + 1), sound_of(contents.timbres[k].data),
                               trimmed(timbre_name_text(contents.timbres[k].data))});
        return entries;
    }
    case Kind::json: {
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        const JsonContents contents = records_from_json(path, text, OutOfRange::taken_from_bytes);
        for (std::size_t k = 0; k < contents.records.size(); ++k)
            entries.push_back({static_cast<int>(k + 1), sound_of(contents.records[k].data),
                               trimmed(entry_name_text(contents.records[k]))});
        return entries;
    }
    case Kind::other: break;
    }
    // Not the same as an empty list: a .syx file without timbres gives an empty list, which is
    // still handed to the store and counted as read.
    return std::nullopt;
}

// Filters files met while walking a folder; a file named on the command line is judged by its
// content alone. Case is folded, so KEYS.TMB counts. A file called just .syx does not, since
// std::filesystem sees no extension in it.
bool catalogued_name(const fs::path& p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".tmb" || ext == ".syx" || ext == ".json";
}

// Nanoseconds let two writes within one second differ: 2 s and 5 ns give 2,000,000,005. The cast
// comes before the multiplication so that it is done in 64 bits.
int64_t modified_ns(const struct stat& st) {
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// A sound named on the command line: its ID (or the start of it), or LIB:N.
int64_t sound_argument(store::Store& s, const std::string& text) {
    // The last colon splits, so a path may hold colons itself: a:b.tmb:3 is record 3 of a:b.tmb.
    // When no such file exists, the whole text is tried as an ID.
    const auto colon = text.rfind(':');
    if (colon != std::string::npos && colon > 0 && colon + 1 < text.size() && file_exists(text.substr(0, colon))) {
        const std::string path = text.substr(0, colon);
        // Called for its UsageError alone: a malformed number is reported before the library is
        // read.
        record_number(text.substr(colon + 1));
        const Library lib = load_library(path);
        const std::size_t k = record_index(path, text.substr(colon + 1), lib.records.size());
        if (const auto id = s.sound_of_bytes(sound_of(lib.records[k].data))) return *id;
        throw Failure(text + ": not in the catalog (see " + std::string(program) + " catalog add)");
    }
    constexpr std::size_t shortest = 4;
    if (text.size() < shortest) throw UsageError("a sound's ID has at least 4 of its digits, not \"" + text + "\"");
    try {
        if (const auto id = s.sound_of_key(text)) return *id;
    } catch (const store::StoreError& e) {
        throw Failure(e.what());
    }
    throw Failure(text + ": no sound in the catalog has this ID");
}

// Distinct names in the order of the places, so element 0 is the name at the first place. The find
// and export commands take that element, which exists because matches turns away sounds without
// places.
std::vector<std::string> names_of(const CatalogSound& c) {
    std::vector<std::string> names;
    for (const auto& p : c.places)
        if (std::find(names.begin(), names.end(), p.name) == names.end()) names.push_back(p.name);
    return names;
}

// Counts the bytes that differ, not by how much: 10 against 11 and 10 against 200 both add 1.
std::size_t distance(const Sound& a, const Sound& b) {
    std::size_t d = 0;
    for (std::size_t i = 0; i < a.size(); ++i) d += a[i] != b[i];
    return d;
}

// A condition of --where: "Timbre Level>=100", "Tone (card)=2".
struct Condition {
    // Set in any Condition that condition_of returns; holds dereferences it unchecked.
    const timbre::Field* field = nullptr;
    std::string op;  // =, !=, <, <=, >, >=
    std::string value;
};

// Letters and digits alone, in lower case: "Tone (card)" and "tone card" are one name.
std::string plain(const std::string& text) {
    std::string out;
    for (const char c : text)
        if (std::isalnum(static_cast<unsigned char>(c)))
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Removes spaces but not tabs. Text of nothing but spaces gives an empty string; past that test,
// find_last_not_of is sure to find a character.
std::string trimmed_blanks(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

Condition condition_of(const std::string& text) {
    const auto at = text.find_first_of("<>=!");
    if (at == std::string::npos || at == 0)
        throw UsageError("--where takes NAME OP VALUE (OP one of = != < <= > >=), not \"" + escaped(text) + "\"");
    Condition c;
    // Two-character operators are tried first: if > came before >=, "Level>=100" would be split
    // into > and the value "=100".
    for (const char* op : {">=", "<=", "!=", "=", "<", ">"})
        if (text.compare(at, std::strlen(op), op) == 0) {
            c.op = op;
            break;
        }
    // Reached with a lone !, as in "Level!5": the character is found above, but no operator starts
    // there.
    if (c.op.empty()) throw UsageError("--where: no comparison in \"" + escaped(text) + "\"");
    c.value = trimmed_blanks(text.substr(at + c.op.size()));
    const std::string name = plain(text.substr(0, at));
    // Both sides go through plain, so "timbre level" finds "Timbre Level". Fields shown as a name
    // are passed over; names are matched by TEXT instead.
    for (const timbre::Field& f : timbre::fields)
        if (plain(parameter_label(f)) == name && f.shown != timbre::Shown::name) c.field = &f;
    if (c.field == nullptr)
        throw UsageError("--where: \"" + escaped(trimmed_blanks(text.substr(0, at))) +
                         "\" is no parameter (the names show and the JSON export give; TEXT matches names)");
    return c;
}

// Numbers as numbers, words as words without case.
bool holds(const Condition& c, const Sound& sound) {
    // json_field_value reads a whole TimbreData, so one is rebuilt round the sound; the bytes
    // before 24 stay as a new TimbreData has them.
    timbre::TimbreData data;
    std::copy(sound.begin(), sound.end(), data.bytes.begin() + 24);
    std::string value = json_field_value(*c.field, data);
    int order;
    long long a = 0, b = 0;
    // Number order applies when both sides start with a number: 9 is then less than 10, where text
    // order would put 10 first.
    const bool numbers = std::from_chars(value.data(), value.data() + value.size(), a).ec == std::errc() &&
                         std::from_chars(c.value.data(), c.value.data() + c.value.size(), b).ec == std::errc();
    if (numbers) {
        order = a < b ? -1 : a > b ? 1 : 0;
    } else {
        // A word arrives as a JSON string, so its two quotes come off first; < and > between words
        // then mean alphabetical order.
        if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
        const std::string x = plain(value), y = plain(c.value);
        order = x < y ? -1 : x > y ? 1 : 0;
    }
    if (c.op == "=") return order == 0;
    if (c.op == "!=") return order != 0;
    if (c.op == "<") return order < 0;
    if (c.op == "<=") return order <= 0;
    if (c.op == ">") return order > 0;
    // Just >= is left here, as condition_of lets no other operator through.
    return order >= 0;
}

// What find and export look for.
struct Query {
    std::optional<std::string> text;
    std::vector<std::string> tags;
    std::vector<Condition> conditions;
    std::optional<Sound> like;
    // How many bytes may differ from like; 0 asks for the same sound. It has no effect without
    // like.
    std::size_t near = 0;
};

Query query_of(const Arguments& a, std::size_t text_at) {
    Query q;
    if (a.positional.size() > text_at + 1) throw UsageError("one TEXT at most");
    if (a.positional.size() == text_at + 1) q.text = a.positional[text_at];
    if (const auto it = a.all_values.find("--tag"); it != a.all_values.end()) q.tags = it->second;
    if (const auto it = a.all_values.find("--where"); it != a.all_values.end())
        for (const std::string& text : it->second) q.conditions.push_back(condition_of(text));
    // --like brings a library path and a record number, in that order in all_values. As in
    // sound_argument, the number's form is checked before the library is loaded.
    if (const auto it = a.all_values.find("--like"); it != a.all_values.end()) {
        const std::string& path = it->second[0];
        record_number(it->second[1]);
        const Library lib = load_library(path);
        q.like = sound_of(lib.records[record_index(path, it->second[1], lib.records.size())].data);
    }
    if (a.value("--near")) {
        if (!q.like) throw UsageError("--near goes with --like");
        q.near = static_cast<std::size_t>(parse_number(*a.value("--near"), 0, 26, "the distance"));
    }
    return q;
}

bool matches(const Query& q, const CatalogSound& c) {
    // found sorts by places[0] and the commands use names[0], so a sound with no place has to be
    // dropped here.
    if (c.places.empty()) return false;
    // The pattern must cover the whole name, in any case of letters: piano* matches PIANO1, piano
    // alone does not. One matching name is enough.
    if (q.text) {
        const bool named = std::any_of(c.places.begin(), c.places.end(), [&](const store::CatalogPlace& p) {
            return fnmatch(q.text->c_str(), p.name.c_str(), FNM_CASEFOLD) == 0;
        });
        if (!named) return false;
    }
    for (const std::string& t : q.tags)
        if (std::find(c.tags.begin(), c.tags.end(), t) == c.tags.end()) return false;
    for (const Condition& w : q.conditions)
        if (!holds(w, c.sound)) return false;
    return !q.like || distance(*q.like, c.sound) <= q.near;
}

// A shell pattern as SQL's LIKE takes it: * and ? become % and _, which
// stand for themselves after a backslash.
std::string like_pattern(const std::string& glob) {
    // For example, 50%* becomes 50\%%: the typed percent sign is escaped, and the star turns into
    // a wildcard.
    std::string out;
    for (const char c : glob) {
        if (c == '*') out += '%';
        else if (c == '?') out += '_';
        else if (c == '%' || c == '_' || c == '\\') out += std::string("\\") + c;
        else out += c;
    }
    return out;
}

std::vector<CatalogSound> found(store::Store& s, const Query& q) {
    std::vector<CatalogSound> all;
    try {
        // Narrowed in the store first; matches() below has the last word.
        std::optional<std::set<int64_t>> ids;
        // Intersects the lists. With ids unset the first list is taken whole; {1, 2, 3} followed
        // by {2, 3, 5} leaves {2, 3}.
        auto narrow = [&](const std::vector<int64_t>& these) {
            std::set<int64_t> next;
            for (const int64_t id : these)
                if (!ids || ids->count(id)) next.insert(id);
            ids = std::move(next);
        };
        if (q.text) narrow(s.sounds_named(like_pattern(*q.text)));
        for (const std::string& t : q.tags) narrow(s.sounds_tagged(t));
        if (q.like) narrow(s.sounds_near(*q.like, q.near));
        if (!q.conditions.empty())
            narrow(s.sounds_matching([&](const Sound& sound) {
                // The same test that matches makes later, so the two steps can't disagree about a
                // condition.
                return std::all_of(q.conditions.begin(), q.conditions.end(),
                                   [&](const Condition& w) { return holds(w, sound); });
            }));
        // Unset means nothing was asked for and the entire catalog is taken; an empty set means
        // nothing fitted, and goes on as an empty list.
        if (ids) {
            const std::vector<int64_t> only(ids->begin(), ids->end());
            all = s.catalog_sounds(&only);
        } else {
            all = s.catalog_sounds();
        }
    } catch (const store::StoreError& e) {
        throw Failure(e.what());
    }
    std::vector<CatalogSound> out;
    for (CatalogSound& c : all)
        if (matches(q, c)) out.push_back(std::move(c));
    // In the order they were first seen: by file, then record.
    std::sort(out.begin(), out.end(), [](const CatalogSound& x, const CatalogSound& y) {
        // Records compare as numbers, so 2 comes before 10 in the same file.
        return std::tie(x.places[0].file, x.places[0].record) < std::tie(y.places[0].file, y.places[0].record);
    });
    return out;
}

std::string place_text(const store::CatalogPlace& p) { return p.file + ":" + std::to_string(p.record); }

// Calls change once per tag inside one transaction, so a StoreError at a later tag also undoes the
// earlier ones. The sound is looked up before begin, so an unknown one fails with no transaction
// open.
template <typename Change>
int change_tags(const Arguments& a, Change change, const char* done) {
    if (a.positional.size() < 2) throw UsageError("a sound (ID or LIB:N) and tags expected");
    store::Store& s = catalog_store();
    const int64_t sound = sound_argument(s, a.positional[0]);
    try {
        s.begin();
        for (std::size_t i = 1; i < a.positional.size(); ++i) change(s, sound, a.positional[i]);
        s.commit();
    } catch (const store::StoreError& e) {
        s.rollback();
        throw Failure(e.what());
    }
    say_done(a, a.positional[0], count_of(a.positional.size() - 1, "tag", "tags") + " " + done);
    return exit_done;
}

}  // namespace

// Gathers the list of files first, then goes through it once: stat, compare with the store, read,
// store. Gathering first gives the progress line its total.
int catalog_add_command(const Arguments& a) {
    if (a.positional.empty()) throw UsageError("files or folders expected");
    store::Store& s = catalog_store();
    std::vector<std::string> files;
    for (const std::string& p : a.positional) {
        std::error_code ec;
        if (fs::is_directory(p, ec)) {
            // Errors go to ec instead of being thrown, and a failed increment makes the iterator
            // the end one, so the walk stops with what it has found.
            for (auto it = fs::recursive_directory_iterator(p, fs::directory_options::skip_permission_denied, ec);
                 it != fs::recursive_directory_iterator(); it.increment(ec))
                if (it->is_regular_file(ec) && catalogued_name(it->path())) files.push_back(it->path().string());
            // Directory order is unspecified, so sorting makes the order repeatable. It covers the
            // whole list so far, files named before this folder included.
            std::sort(files.begin(), files.end());
        } else {
            files.push_back(p);
        }
    }
    std::size_t read = 0, unchanged = 0, timbres = 0, made = 0, skipped = 0;
    constexpr std::size_t files_a_commit = 64;
    bool in_transaction = false;
    // On a terminal, a scan that takes more than a second says how far it
    // has come, at most four times a second, and wipes the line at the end.
    using Clock = std::chrono::steady_clock;
    const bool terminal = !a.quiet && ::isatty(STDERR_FILENO) == 1;
    const Clock::time_point start = Clock::now();
    Clock::time_point drawn{};
    // Set once a progress line is drawn, so that the erase sequence is sent just when there is
    // something to wipe.
    bool shown = false;
    std::size_t done = 0;
    for (const std::string& file : files) {
        if (terminal && Clock::now() - start > std::chrono::seconds(1) &&
            Clock::now() - drawn > std::chrono::milliseconds(250)) {
            std::fprintf(stderr, "\r%s: catalog: %zu of %zu files", program, done, files.size());
            std::fflush(stderr);
            drawn = Clock::now();
            shown = true;
        }
        ++done;
        struct stat st {};
        // A missing file stops the run, unlike one whose content can't be understood, which is
        // skipped.
        if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            // What was read so far stays.
            if (in_transaction) s.commit();
            throw Failure(file + ": not a file that can be read");
        }
        const std::string key = store::history_key(file);
        try {
            // Size and modification time stand for the content, so a repeated scan costs a stat
            // and a lookup for an unchanged file, with no reading.
            if (s.catalog_file_unchanged(key, st.st_size, modified_ns(st))) {
                ++unchanged;
                continue;
            }
            std::optional<std::vector<CatalogEntry>> entries;
            // Keeps one bad file from ending the run: after a Failure entries stays unset, and the
            // test below counts the file as skipped.
            try {
                entries = entries_of(file, read_file(file));
            } catch (const Failure& e) {
                std::fprintf(stderr, "%s: %s; skipped\n", program, e.what());
            }
            if (!entries) {
                ++skipped;
                continue;
            }
            // Files a batch at a time: a commit each would cost more than the file.
            if (!in_transaction) s.begin();
            // The transaction opens when there is something to store, so unchanged and skipped
            // files don't start one.
            in_transaction = true;
            made += s.catalog_file(key, st.st_size, modified_ns(st), *entries);
            ++read;
            timbres += entries->size();
            // With 130 files read, commits come after 64 and 128; the last two files wait for the
            // commit after the loop.
            if (read % files_a_commit == 0) {
                s.commit();
                in_transaction = false;
            }
        } catch (const store::StoreError& e) {
            // Undoes the open batch; batches committed earlier stay.
            s.rollback();
            throw Failure(e.what());
        }
    }
    if (shown) std::fprintf(stderr, "\r\033[K");
    try {
        if (in_transaction) s.commit();
    } catch (const store::StoreError& e) {
        throw Failure(e.what());
    }
    if (!a.quiet)
        std::fprintf(stderr, "%s: catalog: %s read, %s in them, %zu new %s; %zu %s unchanged, %zu skipped\n", program,
                     count_of(read, "file", "files").c_str(), count_of(timbres, "timbre", "timbres").c_str(), made,
                     made == 1 ? "sound" : "sounds", unchanged, unchanged == 1 ? "file" : "files", skipped);
    return exit_done;
}

int catalog_find_command(const Arguments& a) {
    store::Store& s = catalog_store();
    const Query q = query_of(a, 0);
    std::vector<CatalogSound> sounds = found(s, q);
    if (a.value("--limit")) {
        const auto limit = static_cast<std::size_t>(parse_number(*a.value("--limit"), 1, 1 << 30, "the limit"));
        // Cut after found has sorted, so the limit keeps the first sounds in file order.
        if (sounds.size() > limit) sounds.resize(limit);
    }
    const bool json = a.flag("--json");
    // The array is written piece by piece: an item after the first puts the comma before itself,
    // so no sounds gives just the two brackets.
    if (json) std::printf("[");
    for (std::size_t i = 0; i < sounds.size(); ++i) {
        const CatalogSound& c = sounds[i];
        const std::vector<std::string> names = names_of(c);
        if (json) {
            std::printf("%s\n  {\"id\": \"%s\", \"names\": [", i == 0 ? "" : ",", c.key.c_str());
            for (std::size_t k = 0; k < names.size(); ++k)
                std::printf("%s%s", k == 0 ? "" : ", ", json_string(escaped(names[k])).c_str());
            std::printf("], \"places\": [");
            for (std::size_t k = 0; k < c.places.size(); ++k)
                std::printf("%s{\"file\": %s, \"record\": %d, \"name\": %s}", k == 0 ? "" : ", ",
                            json_string(escaped(c.places[k].file)).c_str(), c.places[k].record,
                            json_string(escaped(c.places[k].name)).c_str());
            std::printf("], \"tags\": [");
            for (std::size_t k = 0; k < c.tags.size(); ++k)
                std::printf("%s%s", k == 0 ? "" : ", ", json_string(escaped(c.tags[k])).c_str());
            std::printf("]}");
            continue;
        }
        // A sound with three names and two places reads "KEY  NAME (2 more)  FILE:N (+1)", with
        // its tags after that.
        std::string line = c.key + "  " + escaped(names[0]);
        if (names.size() > 1) line += " (" + std::to_string(names.size() - 1) + " more)";
        line += "  " + escaped(place_text(c.places[0]));
        if (c.places.size() > 1) line += " (+" + std::to_string(c.places.size() - 1) + ")";
        for (const std::string& t : c.tags) line += "  #" + escaped(t);
        std::printf("%s\n", line.c_str());
    }
    if (json) std::printf("\n]\n");
    return exit_done;
}

int catalog_where_command(const Arguments& a) {
    if (a.positional.size() != 2) throw UsageError("a library and a record number expected");
    const std::string& path = a.positional[0];
    record_number(a.positional[1]);
    store::Store& s = catalog_store();
    const Library lib = load_library(path);
    const Sound sound = sound_of(lib.records[record_index(path, a.positional[1], lib.records.size())].data);
    Query q;
    // near stays 0, so places of the very same sound are listed, whatever name they give it. A
    // sound not in the catalog prints nothing and still ends with exit_done.
    q.like = sound;
    for (const CatalogSound& c : found(s, q))
        for (const auto& p : c.places) std::printf("%s  %s\n", escaped(place_text(p)).c_str(), escaped(p.name).c_str());
    return exit_done;
}

int catalog_tag_command(const Arguments& a) {
    return change_tags(
        a, [](store::Store& s, int64_t sound, const std::string& t) { s.tag(sound, t); }, "given");
}

int catalog_untag_command(const Arguments& a) {
    return change_tags(
        a, [](store::Store& s, int64_t sound, const std::string& t) { s.untag(sound, t); }, "taken away");
}

int catalog_export_command(const Arguments& a) {
    const Output out = output_argument(a, "-o NEW.tmb");
    store::Store& s = catalog_store();
    const Query q = query_of(a, 0);
    // Comes before the search, so a target that check_output refuses costs no search.
    check_output(out);
    const std::vector<CatalogSound> sounds = found(s, q);
    // Too many sounds is a Failure, not a library cut to fit.
    if (sounds.size() > static_cast<std::size_t>(library::max_records))
        throw Failure(std::to_string(sounds.size()) + " sounds found; a library holds at most " +
                      std::to_string(library::max_records) + "; nothing was written");
    std::vector<library::LibraryRecord> records;
    for (const CatalogSound& c : sounds) {
        const std::string name = names_of(c)[0];
        library::LibraryRecord r;
        // Both names come from the same text. The sound is copied last, so the bytes from 24 on
        // are the catalog's, whatever set_timbre_name wrote.
        r.entry_name = library::typed_entry_name(name);
        timbre::set_timbre_name(r.data, name);
        std::copy(c.sound.begin(), c.sound.end(), r.data.bytes.begin() + 24);
        records.push_back(r);
    }
    write_library_output(out, library_file_bytes(out.path, records));
    say_written(a, out, count_of(records.size(), "sound", "sounds") + " of the catalog written");
    return exit_done;
}

int catalog_forget_command(const Arguments& a) {
    if (a.positional.empty()) throw UsageError("files expected");
    store::Store& s = catalog_store();
    std::size_t forgotten = 0;
    try {
        // One transaction for the whole command: a StoreError at the third name undoes the first
        // two.
        s.begin();
        for (const std::string& p : a.positional) {
            std::error_code ec;
            // Made by history_key as in catalog_add_command; a key built another way would not
            // find the stored file.
            const std::string key = store::history_key(p);
            if (fs::is_directory(p, ec)) forgotten += s.forget_catalog_folder(key);
            else forgotten += s.forget_catalog_file(key) ? 1 : 0;
        }
        s.commit();
    } catch (const store::StoreError& e) {
        s.rollback();
        throw Failure(e.what());
    }
    // The count is of files dropped, not of names given: a folder can add many, and a file the
    // store did not have adds 0.
    say_done(a, "catalog", count_of(forgotten, "file", "files") + " forgotten");
    return exit_done;
}

}  // namespace cli
