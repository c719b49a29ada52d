#include "store/store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <algorithm>
#include <map>

namespace store {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t piece_bytes = 62;  // one library record
// Long enough for a sort of 160 records by another program, and for a dozen
// programs recording at once.
constexpr int busy_timeout_ms = 10000;

// Each step takes the schema from one version to the next; the store's
// PRAGMA user_version says how many have been applied.
constexpr const char* migrations[] = {
    // 1: the history of files.
    "CREATE TABLE files(id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE);"
    "CREATE TABLE pieces(id INTEGER PRIMARY KEY, bytes BLOB NOT NULL UNIQUE);"
    // A rowid table: its rows of a kilobyte and more (the list of pieces) fill
    // pages, where a table without rowid gives each an overflow page.
    "CREATE TABLE versions(id INTEGER PRIMARY KEY, file INTEGER NOT NULL REFERENCES files(id),"
    " number INTEGER NOT NULL, time TEXT NOT NULL, program TEXT NOT NULL, command TEXT NOT NULL,"
    " action TEXT NOT NULL, target INTEGER NOT NULL DEFAULT 0, size INTEGER NOT NULL, pieces BLOB NOT NULL,"
    " UNIQUE(file, number));",
    // 2: the catalog of sounds: where each was seen, and its tags.
    "CREATE TABLE sounds(id INTEGER PRIMARY KEY, sound BLOB NOT NULL UNIQUE, key TEXT NOT NULL UNIQUE);"
    "CREATE TABLE catalog_files(id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, size INTEGER NOT NULL,"
    " modified INTEGER NOT NULL);"
    "CREATE TABLE places(file INTEGER NOT NULL, record INTEGER NOT NULL, sound INTEGER NOT NULL, name TEXT NOT NULL,"
    " PRIMARY KEY(file, record)) WITHOUT ROWID;"
    "CREATE INDEX places_of_sound ON places(sound);"
    // Without case, as find compares names: a name that begins with letters
    // is found through it.
    "CREATE INDEX places_by_name ON places(name COLLATE NOCASE);"
    "CREATE TABLE tags(sound INTEGER NOT NULL, tag TEXT NOT NULL, PRIMARY KEY(sound, tag)) WITHOUT ROWID;",
};

constexpr const char* action_names[] = {"found", "change", "undo", "redo"};

Action action_from(const std::string& name) {
    for (std::size_t i = 0; i < std::size(action_names); ++i)
        if (name == action_names[i]) return static_cast<Action>(i);
    return Action::change;
}

// One use of a prepared statement the store keeps: reset for the next when it
// goes out of scope.
class Statement {
public:
    explicit Statement(sqlite3_stmt* s) : s_(s) {}
    ~Statement() {
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return s_; }

private:
    sqlite3_stmt* s_;
};

void bind_text(sqlite3_stmt* s, int i, const std::string& text) {
    sqlite3_bind_text(s, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}
void bind_blob(sqlite3_stmt* s, int i, std::span<const uint8_t> bytes) {
    // An empty blob is still a blob, not NULL.
    static const uint8_t none = 0;
    sqlite3_bind_blob(s, i, bytes.empty() ? &none : bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}
std::vector<uint8_t> column_blob(sqlite3_stmt* s, int i) {
    const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(s, i));
    const int n = sqlite3_column_bytes(s, i);
    return p ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>{};
}
std::string column_text(sqlite3_stmt* s, int i) {
    const auto* p = sqlite3_column_text(s, i);
    return p ? std::string(reinterpret_cast<const char*>(p)) : std::string{};
}

// Hands each row of s to take; false when a step failed.
template <typename Take>
bool each_row(sqlite3_stmt* s, Take&& take) {
    int r;
    while ((r = sqlite3_step(s)) == SQLITE_ROW) take(s);
    return r == SQLITE_DONE;
}

// A version's list of pieces: their ids, 8 bytes each, least significant first.
std::vector<uint8_t> packed(const std::vector<int64_t>& ids) {
    std::vector<uint8_t> out(ids.size() * 8);
    for (std::size_t i = 0; i < ids.size(); ++i)
        for (int b = 0; b < 8; ++b) out[i * 8 + b] = static_cast<uint8_t>(static_cast<uint64_t>(ids[i]) >> (8 * b));
    return out;
}
std::vector<int64_t> unpacked(std::span<const uint8_t> list) {
    std::vector<int64_t> ids(list.size() / 8);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        uint64_t v = 0;
        for (int b = 0; b < 8; ++b) v |= uint64_t{list[i * 8 + b]} << (8 * b);
        ids[i] = static_cast<int64_t>(v);
    }
    return ids;
}

std::string errno_text() { return std::strerror(errno); }

// The folders up to path made 0700, as the XDG rules ask for the ones a
// program makes.
void make_private_folders(const fs::path& folder) {
    if (folder.empty() || fs::exists(folder)) return;
    make_private_folders(folder.parent_path());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw StoreError(folder.string() + ": cannot make the store's folder: " + errno_text());
}

}  // namespace

int schema_version() { return static_cast<int>(std::size(migrations)); }

const char* action_name(Action action) { return action_names[static_cast<std::size_t>(action)]; }

StorePlace store_place() {
    StorePlace place;
    const char* setting = std::getenv("QDL55_STORE");
    if (setting && std::string(setting) == "none") {
        place.off = true;
        return place;
    }
    if (setting && *setting) {
        place.path = setting;
        return place;
    }
    place.standard = true;
    // The XDG base directory rules: a path that is not absolute is ignored.
    const char* data_home = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (data_home && data_home[0] == '/') place.path = (fs::path(data_home) / "qdl55" / "store.sqlite").string();
    else if (home && home[0] == '/') place.path = (fs::path(home) / ".local/share/qdl55/store.sqlite").string();
    else
        place.why = std::string(home && *home ? "HOME is not an absolute path" : "HOME is not set") +
                    " (set QDL55_STORE to a file of your choice, or to none)";
    return place;
}

Store::Store(const std::string& path) : path_(path) {
    // Made by us, for the user alone; SQLite's own files (-wal, -shm) take
    // the database's permissions.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) throw StoreError(path + ": cannot open: " + errno_text());
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!regular) throw StoreError(path + ": not a regular file");
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw StoreError(path + ": cannot open: " + why);
    }
    try {
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, busy_timeout_ms);
        {
            Statement s(prepare("PRAGMA journal_mode=WAL"));
            if (sqlite3_step(s.get()) != SQLITE_ROW) fail("cannot use");
            if (column_text(s.get(), 0) != "wal") throw StoreError(path_ + ": cannot use: WAL mode refused");
        }
        // In WAL mode NORMAL loses no committed version to a crash of the
        // program, only (at worst) to one of the system.
        execute("PRAGMA synchronous=NORMAL");
        migrate();
    } catch (...) {
        close();
        throw;
    }
}

Store::~Store() {
    rollback();
    close();
}

void Store::close() {
    for (const auto& [sql, statement] : statements_) sqlite3_finalize(statement);
    statements_.clear();
    sqlite3_close(db_);
    db_ = nullptr;
}

void Store::fail(const std::string& what) const {
    std::string why = sqlite3_errmsg(db_);
    if (const int e = sqlite3_system_errno(db_); e != 0 && (sqlite3_errcode(db_) & 0xFF) == SQLITE_CANTOPEN)
        why += std::string(" (") + std::strerror(e) + ")";
    throw StoreError(path_ + ": " + what + ": " + why);
}

void Store::execute(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail("cannot use");
}

sqlite3_stmt* Store::prepare(const char* sql) {
    // Every statement is a literal: its address names it.
    if (const auto it = statements_.find(sql); it != statements_.end()) return it->second;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) fail("cannot use");
    statements_.emplace(sql, s);
    return s;
}

void Store::migrate() {
    auto version = [&] {
        Statement s(prepare("PRAGMA user_version"));
        if (sqlite3_step(s.get()) != SQLITE_ROW) fail("cannot read");
        return sqlite3_column_int(s.get(), 0);
    };
    if (version() == schema_version()) return;
    // Under the write lock, so that two programs do not migrate at once.
    begin();
    try {
        const int from = version();
        if (from > schema_version())
            throw StoreError(path_ + ": made by a later version of the programs (schema " + std::to_string(from) +
                             ", this one knows " + std::to_string(schema_version()) + ")");
        for (int v = from; v < schema_version(); ++v) execute(migrations[v]);
        execute(("PRAGMA user_version=" + std::to_string(schema_version())).c_str());
        commit();
    } catch (...) {
        rollback();
        throw;
    }
}

void Store::begin() {
    if (in_transaction_) throw StoreError(path_ + ": a transaction is already open");
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) fail("cannot write");
    in_transaction_ = true;
}

void Store::commit() {
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const std::string why = sqlite3_errmsg(db_);
        rollback();
        throw StoreError(path_ + ": cannot write: " + why);
    }
    in_transaction_ = false;
}

void Store::rollback() {
    if (!in_transaction_) return;
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    in_transaction_ = false;
}

int64_t Store::file_id(const std::string& key, bool create) {
    {
        Statement s(prepare("SELECT id FROM files WHERE path = ?"));
        bind_text(s.get(), 1, key);
        const int r = sqlite3_step(s.get());
        if (r == SQLITE_ROW) return sqlite3_column_int64(s.get(), 0);
        if (r != SQLITE_DONE) fail("cannot read");
    }
    if (!create) return 0;
    Statement s(prepare("INSERT INTO files(path) VALUES(?)"));
    bind_text(s.get(), 1, key);
    if (sqlite3_step(s.get()) != SQLITE_DONE) fail("cannot write");
    return sqlite3_last_insert_rowid(db_);
}

int64_t Store::piece_id(std::span<const uint8_t> piece) {
    Statement find(prepare("SELECT id FROM pieces WHERE bytes = ?"));
    bind_blob(find.get(), 1, piece);
    const int r = sqlite3_step(find.get());
    if (r == SQLITE_ROW) return sqlite3_column_int64(find.get(), 0);
    if (r != SQLITE_DONE) fail("cannot read");
    Statement add(prepare("INSERT INTO pieces(bytes) VALUES(?)"));
    bind_blob(add.get(), 1, piece);
    if (sqlite3_step(add.get()) != SQLITE_DONE) fail("cannot write");
    return sqlite3_last_insert_rowid(db_);
}

std::vector<uint8_t> Store::pieces_content(std::span<const uint8_t> list) {
    std::vector<uint8_t> content;
    Statement s(prepare("SELECT bytes FROM pieces WHERE id = ?"));
    for (const int64_t id : unpacked(list)) {
        sqlite3_reset(s.get());
        sqlite3_bind_int64(s.get(), 1, id);
        if (sqlite3_step(s.get()) != SQLITE_ROW) fail("damaged (a version's piece is missing)");
        const std::vector<uint8_t> piece = column_blob(s.get(), 0);
        content.insert(content.end(), piece.begin(), piece.end());
    }
    return content;
}

std::vector<Version> Store::versions(const std::string& key) {
    std::vector<Version> out;
    const int64_t file = file_id(key, false);
    if (file == 0) return out;
    Statement s(prepare(
        "SELECT number, time, program, command, action, target, pieces FROM versions WHERE file = ? ORDER BY number"));
    sqlite3_bind_int64(s.get(), 1, file);
    // Most versions share most pieces: each is read once.
    std::map<std::vector<uint8_t>, std::vector<uint8_t>> contents;
    const bool read = each_row(s.get(), [&](sqlite3_stmt* row) {
        Version v;
        v.number = sqlite3_column_int(row, 0);
        v.time = column_text(row, 1);
        v.program = column_text(row, 2);
        v.command = column_text(row, 3);
        v.action = action_from(column_text(row, 4));
        v.target = sqlite3_column_int(row, 5);
        const std::vector<uint8_t> list = column_blob(row, 6);
        auto it = contents.find(list);
        if (it == contents.end()) it = contents.emplace(list, pieces_content(list)).first;
        v.content = it->second;
        out.push_back(std::move(v));
    });
    if (!read) fail("cannot read");
    return out;
}

std::optional<std::vector<uint8_t>> Store::last_content(const std::string& key) {
    const int64_t file = file_id(key, false);
    if (file == 0) return std::nullopt;
    Statement s(prepare("SELECT pieces FROM versions WHERE file = ? ORDER BY number DESC LIMIT 1"));
    sqlite3_bind_int64(s.get(), 1, file);
    const int r = sqlite3_step(s.get());
    if (r == SQLITE_DONE) return std::nullopt;
    if (r != SQLITE_ROW) fail("cannot read");
    return pieces_content(column_blob(s.get(), 0));
}

int Store::add_version(const std::string& key, const Note& note, std::span<const uint8_t> content) {
    const int64_t file = file_id(key, true);
    std::vector<int64_t> ids;
    for (std::size_t at = 0; at < content.size(); at += piece_bytes)
        ids.push_back(piece_id(content.subspan(at, std::min(piece_bytes, content.size() - at))));
    int number = 1;
    {
        Statement s(prepare("SELECT COALESCE(MAX(number), 0) + 1 FROM versions WHERE file = ?"));
        sqlite3_bind_int64(s.get(), 1, file);
        if (sqlite3_step(s.get()) != SQLITE_ROW) fail("cannot read");
        number = sqlite3_column_int(s.get(), 0);
    }
    Statement s(
        prepare("INSERT INTO versions(file, number, time, program, command, action, target, size, pieces)"
                " VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    sqlite3_bind_int64(s.get(), 1, file);
    sqlite3_bind_int(s.get(), 2, number);
    bind_text(s.get(), 3, time_now());
    bind_text(s.get(), 4, note.program);
    bind_text(s.get(), 5, note.command);
    bind_text(s.get(), 6, action_name(note.action));
    sqlite3_bind_int(s.get(), 7, note.target);
    sqlite3_bind_int64(s.get(), 8, static_cast<sqlite3_int64>(content.size()));
    bind_blob(s.get(), 9, packed(ids));
    if (sqlite3_step(s.get()) != SQLITE_DONE) fail("cannot write");
    return number;
}

std::string sound_key(const Sound& sound) {
    // FNV-1a, 64 bits: stable on every system, and 40 of its bits tell 100 000
    // sounds apart all but certainly.
    uint64_t h = 0xcbf29ce484222325ULL;
    for (const uint8_t b : sound) h = (h ^ b) * 0x100000001b3ULL;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return std::string(text, 10);
}

bool Store::catalog_file_unchanged(const std::string& key, int64_t size, int64_t modified) {
    Statement s(prepare("SELECT size = ? AND modified = ? FROM catalog_files WHERE path = ?"));
    sqlite3_bind_int64(s.get(), 1, size);
    sqlite3_bind_int64(s.get(), 2, modified);
    bind_text(s.get(), 3, key);
    const int r = sqlite3_step(s.get());
    if (r == SQLITE_DONE) return false;
    if (r != SQLITE_ROW) fail("cannot read");
    return sqlite3_column_int(s.get(), 0) != 0;
}

int64_t Store::sound_id(const Sound& sound, bool& made) {
    made = false;
    if (const auto id = sound_of_bytes(sound)) return *id;
    Statement add(prepare("INSERT INTO sounds(sound, key) VALUES(?, ?)"));
    bind_blob(add.get(), 1, sound);
    bind_text(add.get(), 2, sound_key(sound));
    if (sqlite3_step(add.get()) != SQLITE_DONE) fail("cannot write");
    made = true;
    return sqlite3_last_insert_rowid(db_);
}

std::optional<int64_t> Store::sound_of_bytes(const Sound& sound) {
    Statement find(prepare("SELECT id FROM sounds WHERE sound = ?"));
    bind_blob(find.get(), 1, sound);
    const int r = sqlite3_step(find.get());
    if (r == SQLITE_ROW) return sqlite3_column_int64(find.get(), 0);
    if (r != SQLITE_DONE) fail("cannot read");
    return std::nullopt;
}

std::size_t Store::catalog_file(const std::string& key, int64_t size, int64_t modified,
                                const std::vector<CatalogEntry>& entries) {
    forget_catalog_file(key);
    {
        Statement s(prepare("INSERT INTO catalog_files(path, size, modified) VALUES(?, ?, ?)"));
        bind_text(s.get(), 1, key);
        sqlite3_bind_int64(s.get(), 2, size);
        sqlite3_bind_int64(s.get(), 3, modified);
        if (sqlite3_step(s.get()) != SQLITE_DONE) fail("cannot write");
    }
    const int64_t file = sqlite3_last_insert_rowid(db_);
    std::size_t made_count = 0;
    for (const CatalogEntry& e : entries) {
        bool made = false;
        const int64_t sound = sound_id(e.sound, made);
        if (made) ++made_count;
        Statement s(prepare("INSERT OR REPLACE INTO places(file, record, sound, name) VALUES(?, ?, ?, ?)"));
        sqlite3_bind_int64(s.get(), 1, file);
        sqlite3_bind_int(s.get(), 2, e.record);
        sqlite3_bind_int64(s.get(), 3, sound);
        bind_text(s.get(), 4, e.name);
        if (sqlite3_step(s.get()) != SQLITE_DONE) fail("cannot write");
    }
    return made_count;
}

std::size_t Store::forget_catalog_folder(const std::string& key) {
    const std::string prefix = key + "/";
    std::vector<std::string> below;
    {
        Statement s(prepare("SELECT path FROM catalog_files WHERE substr(path, 1, ?) = ?"));
        sqlite3_bind_int(s.get(), 1, static_cast<int>(prefix.size()));
        bind_text(s.get(), 2, prefix);
        if (!each_row(s.get(), [&](sqlite3_stmt* row) { below.push_back(column_text(row, 0)); })) fail("cannot read");
    }
    for (const std::string& path : below) forget_catalog_file(path);
    return below.size();
}

void Store::catalog_written_library(const std::string& key, std::span<const uint8_t> content) {
    {
        Statement s(prepare("SELECT 1 FROM catalog_files WHERE path = ?"));
        bind_text(s.get(), 1, key);
        const int r = sqlite3_step(s.get());
        if (r == SQLITE_DONE) return;
        if (r != SQLITE_ROW) fail("cannot read");
    }
    if (content.size() % piece_bytes != 0) return;
    constexpr std::size_t name_bytes = 12, own_name_bytes = 24;
    std::vector<CatalogEntry> entries;
    for (std::size_t at = 0; at < content.size(); at += piece_bytes) {
        CatalogEntry e;
        e.record = static_cast<int>(at / piece_bytes + 1);
        for (std::size_t i = 0; i < name_bytes && content[at + i] != 0; ++i)
            e.name += static_cast<char>(content[at + i]);
        e.name.erase(e.name.find_last_not_of(' ') + 1);
        std::copy_n(content.begin() + static_cast<std::ptrdiff_t>(at + name_bytes + own_name_bytes), e.sound.size(),
                    e.sound.begin());
        entries.push_back(std::move(e));
    }
    catalog_file(key, static_cast<int64_t>(content.size()), 0, entries);
}

bool Store::forget_catalog_file(const std::string& key) {
    int64_t file = 0;
    {
        Statement s(prepare("SELECT id FROM catalog_files WHERE path = ?"));
        bind_text(s.get(), 1, key);
        const int r = sqlite3_step(s.get());
        if (r == SQLITE_DONE) return false;
        if (r != SQLITE_ROW) fail("cannot read");
        file = sqlite3_column_int64(s.get(), 0);
    }
    for (const char* sql : {"DELETE FROM places WHERE file = ?", "DELETE FROM catalog_files WHERE id = ?"}) {
        Statement s(prepare(sql));
        sqlite3_bind_int64(s.get(), 1, file);
        if (sqlite3_step(s.get()) != SQLITE_DONE) fail("cannot write");
    }
    return true;
}

std::vector<CatalogSound> Store::catalog_sounds(const std::vector<int64_t>* only) {
    std::vector<CatalogSound> sounds;
    std::map<int64_t, std::size_t> at;
    auto add_sound = [&](sqlite3_stmt* s) {
        CatalogSound c;
        c.id = sqlite3_column_int64(s, 0);
        c.key = column_text(s, 1);
        const std::vector<uint8_t> bytes = column_blob(s, 2);
        std::copy_n(bytes.begin(), std::min(bytes.size(), c.sound.size()), c.sound.begin());
        at[c.id] = sounds.size();
        sounds.push_back(std::move(c));
    };
    auto add_place = [&](sqlite3_stmt* s) {
        const auto it = at.find(sqlite3_column_int64(s, 0));
        if (it != at.end())
            sounds[it->second].places.push_back({column_text(s, 1), sqlite3_column_int(s, 2), column_text(s, 3)});
    };
    auto add_tag = [&](sqlite3_stmt* s) {
        const auto it = at.find(sqlite3_column_int64(s, 0));
        if (it != at.end()) sounds[it->second].tags.push_back(column_text(s, 1));
    };
    // Each query's rows to take, with the ids bound one by one or all at once.
    auto rows = [&](const char* sql, const std::function<void(sqlite3_stmt*)>& take, bool by_id) {
        Statement s(prepare(sql));
        auto step_all = [&] {
            if (!each_row(s.get(), take)) fail("cannot read");
        };
        if (!by_id) {
            step_all();
            return;
        }
        for (const int64_t id : *only) {
            sqlite3_reset(s.get());
            sqlite3_bind_int64(s.get(), 1, id);
            step_all();
        }
    };
    const bool by_id = only != nullptr;
    rows(by_id ? "SELECT id, key, sound FROM sounds WHERE id = ?" : "SELECT id, key, sound FROM sounds ORDER BY id",
         add_sound, by_id);
    rows(by_id ? "SELECT places.sound, catalog_files.path, places.record, places.name FROM places"
                 " JOIN catalog_files ON catalog_files.id = places.file WHERE places.sound = ?"
                 " ORDER BY catalog_files.path, places.record"
               : "SELECT places.sound, catalog_files.path, places.record, places.name FROM places"
                 " JOIN catalog_files ON catalog_files.id = places.file ORDER BY catalog_files.path, places.record",
         add_place, by_id);
    rows(by_id ? "SELECT sound, tag FROM tags WHERE sound = ? ORDER BY tag"
               : "SELECT sound, tag FROM tags ORDER BY sound, tag",
         add_tag, by_id);
    return sounds;
}

std::vector<int64_t> Store::sounds_named(const std::string& pattern) {
    // SQLite takes the index for LIKE only without an ESCAPE clause.
    const bool escapes = pattern.find('\\') != std::string::npos;
    Statement s(prepare(escapes ? "SELECT DISTINCT sound FROM places WHERE name LIKE ? ESCAPE '\\'"
                                : "SELECT DISTINCT sound FROM places WHERE name LIKE ?"));
    bind_text(s.get(), 1, pattern);
    std::vector<int64_t> ids;
    if (!each_row(s.get(), [&](sqlite3_stmt* row) { ids.push_back(sqlite3_column_int64(row, 0)); }))
        fail("cannot read");
    return ids;
}

std::vector<int64_t> Store::sounds_tagged(const std::string& tag) {
    Statement s(prepare("SELECT sound FROM tags WHERE tag = ?"));
    bind_text(s.get(), 1, tag);
    std::vector<int64_t> ids;
    if (!each_row(s.get(), [&](sqlite3_stmt* row) { ids.push_back(sqlite3_column_int64(row, 0)); }))
        fail("cannot read");
    return ids;
}

std::vector<int64_t> Store::sounds_near(const Sound& sound, std::size_t near) {
    return sounds_matching([&](const Sound& other) {
        std::size_t apart = 0;
        for (std::size_t i = 0; i < sound.size() && apart <= near; ++i) apart += other[i] != sound[i];
        return apart <= near;
    });
}

std::vector<int64_t> Store::sounds_matching(const std::function<bool(const Sound&)>& wanted) {
    Statement s(prepare("SELECT id, sound FROM sounds"));
    std::vector<int64_t> ids;
    Sound sound{};
    const bool read = each_row(s.get(), [&](sqlite3_stmt* row) {
        const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(row, 1));
        if (!bytes || static_cast<std::size_t>(sqlite3_column_bytes(row, 1)) != sound.size()) return;
        std::copy_n(bytes, sound.size(), sound.begin());
        if (wanted(sound)) ids.push_back(sqlite3_column_int64(row, 0));
    });
    if (!read) fail("cannot read");
    return ids;
}

std::optional<int64_t> Store::sound_of_key(const std::string& prefix) {
    Statement s(prepare("SELECT id, key FROM sounds WHERE key >= ? ORDER BY key LIMIT 2"));
    bind_text(s.get(), 1, prefix);
    std::vector<std::pair<int64_t, std::string>> found;
    int r;
    while ((r = sqlite3_step(s.get())) == SQLITE_ROW) {
        std::string key = column_text(s.get(), 1);
        if (key.rfind(prefix, 0) != 0) break;
        found.emplace_back(sqlite3_column_int64(s.get(), 0), std::move(key));
    }
    if (r != SQLITE_DONE && r != SQLITE_ROW) fail("cannot read");
    if (found.empty()) return std::nullopt;
    if (found.size() > 1)
        throw StoreError(prefix + ": more than one sound has an ID that begins so (" + found[0].second + ", " +
                         found[1].second + ")");
    return found[0].first;
}

void Store::tag(int64_t sound, const std::string& tag) {
    Statement s(prepare("INSERT OR IGNORE INTO tags(sound, tag) VALUES(?, ?)"));
    sqlite3_bind_int64(s.get(), 1, sound);
    bind_text(s.get(), 2, tag);
    if (sqlite3_step(s.get()) != SQLITE_DONE) fail("cannot write");
}

void Store::untag(int64_t sound, const std::string& tag) {
    Statement s(prepare("DELETE FROM tags WHERE sound = ? AND tag = ?"));
    sqlite3_bind_int64(s.get(), 1, sound);
    bind_text(s.get(), 2, tag);
    if (sqlite3_step(s.get()) != SQLITE_DONE) fail("cannot write");
}

std::string history_key(const std::string& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    if (ec) return path;
    const fs::path canonical = fs::weakly_canonical(absolute, ec);
    return ec ? absolute.lexically_normal().string() : canonical.string();
}

std::string time_now() {
    const auto now = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms % 1000));
    return text;
}

namespace {

// The process's store: opened once, at its first use.
struct Opened {
    bool tried = false;
    std::unique_ptr<Store> store;
    std::string error;  // why there is none, when it is not off
    bool told = false;
};
Opened& opened() {
    static Opened o;
    return o;
}

void open_once() {
    Opened& o = opened();
    if (o.tried) return;
    o.tried = true;
    const StorePlace place = store_place();
    if (place.off) return;
    if (place.path.empty()) {
        o.error = "no place for the store: " + place.why;
        return;
    }
    try {
        if (place.standard) make_private_folders(fs::path(place.path).parent_path());
        o.store = std::make_unique<Store>(place.path);
    } catch (const StoreError& e) {
        o.error = e.what();
    }
}

}  // namespace

Store* recording_store(const char* program) {
    open_once();
    Opened& o = opened();
    if (!o.store && !o.error.empty() && !o.told) {
        o.told = true;
        std::fprintf(stderr, "%s: store %s; changes are not recorded\n", program, o.error.c_str());
    }
    return o.store.get();
}

Store& required_store() {
    open_once();
    Opened& o = opened();
    if (o.store) return *o.store;
    if (o.error.empty()) throw StoreError("the store is off (QDL55_STORE=none)");
    throw StoreError(o.error);
}

Recording::Recording(const char* program, const std::string& path, const std::optional<std::vector<uint8_t>>& before,
                     std::span<const uint8_t> after, const std::string& command)
    : program_(program), path_(path), store_(recording_store(program)) {
    if (!store_) return;
    try {
        const std::string key = history_key(path);
        store_->begin();
        const std::optional<std::vector<uint8_t>> last = store_->last_content(key);
        // Every state the file had while the programs touched it: the one
        // they found, when no version holds it.
        const bool before_known = before && last && before->size() == last->size() &&
                                  std::equal(before->begin(), before->end(), last->begin());
        if (before && !before_known)
            store_->add_version(key, {"", last ? "changed by another program" : "first seen", Action::found}, *before);
        const bool unchanged =
            before && before->size() == after.size() && std::equal(after.begin(), after.end(), before->begin());
        if (!unchanged) {
            store_->add_version(key, {program, command, Action::change}, after);
            store_->catalog_written_library(key, after);
        }
    } catch (const StoreError& e) {
        failed(e.what());
    }
}

Recording::~Recording() {
    if (store_) store_->rollback();
}

void Recording::failed(const std::string& why) {
    store_->rollback();
    store_ = nullptr;
    std::fprintf(stderr, "%s: store %s; the change of %s is not recorded\n", program_, why.c_str(), path_.c_str());
}

void Recording::commit() {
    if (!store_) return;
    try {
        store_->commit();
    } catch (const StoreError& e) {
        failed(e.what());
    }
    store_ = nullptr;
}

void record_write(const char* program, const std::string& path, const std::optional<std::vector<uint8_t>>& before,
                  std::span<const uint8_t> after, const std::string& command) {
    Recording recording(program, path, before, after, command);
    recording.commit();
}

}  // namespace store
