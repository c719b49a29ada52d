// The store: one SQLite database that keeps every version of the libraries
// and tone files the programs write, so that any of them can be had back.
//
// Contents are kept by 62-byte piece (a library's record; a tone file is cut
// the same way), each distinct piece once; a version is the list of its
// pieces, so a change of one record adds one piece and one list.
//
// Several programs use the store at once (WAL, a busy timeout). Writers take
// the database's write lock at the start of their transaction (BEGIN
// IMMEDIATE), so that reading a file's history and adding to it is one step.
// Whoever records a write of a file also holds that file's own lock.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace store {

// A store that cannot be opened or used: the text names the file and why.
struct StoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The schema this program writes; older stores are migrated forward to it.
int schema_version();

// Where the store is, from QDL55_STORE: a path, "none" (the store is off), or
// unset/empty for $XDG_DATA_HOME/qdl55/store.sqlite (~/.local/share/qdl55/
// when XDG_DATA_HOME is unset or not absolute).
struct StorePlace {
    bool off = false;
    bool standard = false;  // the XDG place, whose folder is made (0700)
    std::string path;       // empty with why when there is no HOME to put it in
    std::string why;
};
StorePlace store_place();

enum class Action {
    found,   // the file's content as first seen, or as another program left it
    change,  // what a command wrote
    undo,    // an undo wrote an earlier state back
    redo,    // a redo took an undo back
};
const char* action_name(Action action);

struct Version {
    int number = 0;    // from 1, per file
    std::string time;  // ISO 8601, UTC
    std::string program;
    std::string command;
    Action action = Action::change;
    int target = 0;  // undo, redo: the version whose content came back
    std::vector<uint8_t> content;
};

// What a new version says about itself.
struct Note {
    std::string program;
    std::string command;
    Action action = Action::change;
    int target = 0;
};

// A sound as the catalog knows it: the 26 bytes after a timbre's name (card,
// tone and every parameter), whatever it is called.
using Sound = std::array<uint8_t, 26>;
// Its key: 10 hexadecimal digits of a hash of those bytes.
std::string sound_key(const Sound& sound);

// One timbre of a file: its record (from 1) and the name it has there.
struct CatalogEntry {
    int record = 0;
    Sound sound{};
    std::string name;
};
struct CatalogPlace {
    std::string file;
    int record = 0;
    std::string name;
};
struct CatalogSound {
    int64_t id = 0;
    std::string key;
    Sound sound{};
    std::vector<CatalogPlace> places;  // by file, then record
    std::vector<std::string> tags;     // sorted
};

class Store {
public:
    // Opens the store at path, made (0600) when missing and migrated to the
    // current schema; StoreError naming the file when that cannot be done.
    explicit Store(const std::string& path);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    const std::string& path() const { return path_; }

    // One write transaction at a time per store; nested calls are an error.
    void begin();
    void commit();
    void rollback();  // never fails; nothing to do outside a transaction

    // The versions of the file a key names (history_key), oldest first.
    std::vector<Version> versions(const std::string& key);
    // The last version's content, if there is one.
    std::optional<std::vector<uint8_t>> last_content(const std::string& key);
    // Adds a version at the end of the file's history; its number.
    int add_version(const std::string& key, const Note& note, std::span<const uint8_t> content);

    // --- the catalog ---
    // Whether the catalog holds the file (a history_key) at this size and time.
    bool catalog_file_unchanged(const std::string& key, int64_t size, int64_t modified);
    // The file's places become these; the count of sounds new to the catalog.
    std::size_t catalog_file(const std::string& key, int64_t size, int64_t modified,
                             const std::vector<CatalogEntry>& entries);
    // False when the catalog did not hold the file.
    bool forget_catalog_file(const std::string& key);
    // Every file below a folder (a history_key); how many the catalog held.
    std::size_t forget_catalog_folder(const std::string& key);
    // A library the catalog holds, changed by a recorded write: its places
    // become its records now (nothing for a file the catalog does not hold,
    // or that is no whole number of records). Its time is left unknown, so
    // that the next add reads it once more.
    void catalog_written_library(const std::string& key, std::span<const uint8_t> content);
    // Every sound, or those of the ids given.
    std::vector<CatalogSound> catalog_sounds(const std::vector<int64_t>* only = nullptr);
    // The sounds with a name that is LIKE pattern (SQL's % and _, \ before
    // either for itself; letters without case), a tag, or at most near of
    // their 26 values apart from sound.
    std::vector<int64_t> sounds_named(const std::string& pattern);
    std::vector<int64_t> sounds_tagged(const std::string& tag);
    std::vector<int64_t> sounds_near(const Sound& sound, std::size_t near);
    std::vector<int64_t> sounds_matching(const std::function<bool(const Sound&)>& wanted);
    // The sound whose key begins with prefix: nothing when none does, or
    // StoreError when more than one does.
    std::optional<int64_t> sound_of_key(const std::string& prefix);
    std::optional<int64_t> sound_of_bytes(const Sound& sound);
    void tag(int64_t sound, const std::string& tag);
    void untag(int64_t sound, const std::string& tag);

private:
    int64_t sound_id(const Sound& sound, bool& made);
    [[noreturn]] void fail(const std::string& what) const;
    void close();
    void execute(const char* sql);
    sqlite3_stmt* prepare(const char* sql);
    void migrate();
    int64_t file_id(const std::string& key, bool create);
    int64_t piece_id(std::span<const uint8_t> piece);
    std::vector<uint8_t> pieces_content(std::span<const uint8_t> list);

    std::string path_;
    sqlite3* db_ = nullptr;
    bool in_transaction_ = false;
    std::map<const char*, sqlite3_stmt*> statements_;
};

// The name a file's history is kept under: its absolute path with every
// symbolic link followed, so that a link or another current folder names the
// same history.
std::string history_key(const std::string& path);

// The time now as a version stores it: "2027-01-03T17:02:11.123Z".
std::string time_now();

// --- recording, as the programs do it ---

// The store of the settings, opened at its first use in this process: null
// when it is off, or when it cannot be used, which is said once on standard
// error ("PROGRAM: store PATH: why; ..."). For the commands that need it:
// StoreError naming the file (or the setting) instead.
Store* recording_store(const char* program);
Store& required_store();

// One write of a file, recorded around the moment its new content takes the
// file's place: made before (it takes the store's write lock, and adds the
// content the file had when that differs from the last recorded one, then
// the new content), committed once the new content is in place, and dropped
// when that failed. A failure of the store is one line on standard error and
// never stops the write. Nothing is recorded when the store is off.
class Recording {
public:
    Recording(const char* program, const std::string& path, const std::optional<std::vector<uint8_t>>& before,
              std::span<const uint8_t> after, const std::string& command);
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;
    void commit();

private:
    void failed(const std::string& why);
    const char* program_;
    std::string path_;
    Store* store_ = nullptr;
};

// For a write already in place (the editor's, which writes into the locked
// file): both steps at once.
void record_write(const char* program, const std::string& path, const std::optional<std::vector<uint8_t>>& before,
                  std::span<const uint8_t> after, const std::string& command);

}  // namespace store
