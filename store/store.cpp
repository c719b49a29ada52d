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
    int r;
    while ((r = sqlite3_step(s.get())) == SQLITE_ROW) {
        Version v;
        v.number = sqlite3_column_int(s.get(), 0);
        v.time = column_text(s.get(), 1);
        v.program = column_text(s.get(), 2);
        v.command = column_text(s.get(), 3);
        v.action = action_from(column_text(s.get(), 4));
        v.target = sqlite3_column_int(s.get(), 5);
        const std::vector<uint8_t> list = column_blob(s.get(), 6);
        auto it = contents.find(list);
        if (it == contents.end()) it = contents.emplace(list, pieces_content(list)).first;
        v.content = it->second;
        out.push_back(std::move(v));
    }
    if (r != SQLITE_DONE) fail("cannot read");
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
    if (o.error.empty()) throw StoreError("the store is off (QDL55_STORE=none): there is no history");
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
        if (!unchanged) store_->add_version(key, {program, command, Action::change}, after);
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
