#include "library/library_file.h"

#include <algorithm>
#include <cstring>

#include "platform/machine/termination.h"
#include "store/store.h"

namespace library {

namespace {

constexpr NameEntry empty_entry = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', '\0'};

const uint8_t* bytes_of(const LibraryRecord& record) { return reinterpret_cast<const uint8_t*>(&record); }

}  // namespace

LibraryRecord make_record(const char* name, const timbre::TimbreData& data) {
    LibraryRecord record;
    std::memcpy(record.entry_name.data(), name, name_size);
    record.data = data;
    return record;
}

std::array<uint8_t, name_size> typed_entry_name(std::string_view typed) {
    std::array<uint8_t, name_size> name{};
    std::fill_n(name.begin(), 10, uint8_t{' '});
    std::size_t count = 0;
    for (const char key : typed) {
        if (key < 32 || key > 126) continue;
        if (count == name_size) count = name_size - 1;  // the last place is typed over
        name[count++] = static_cast<uint8_t>(key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key);
    }
    return name;
}

std::string trimmed_name(const char* typed) {
    std::string base(typed);
    while (!base.empty() && base.back() == ' ') base.pop_back();
    return base;
}

std::string library_file_name(const std::string& base) { return base + ".tmb"; }

std::string backup_file_name(const std::string& path) {
    return (path.size() >= 4 ? path.substr(0, path.size() - 4) : std::string()) + ".bak";
}

bool set_library_path() {
    const std::string base = trimmed_name(library_name);
    const std::string path = library_file_name(base);
    std::memcpy(library_path, path.c_str(), path.size() + 1);  // 8 + 4 characters at most
    return !base.empty() && platform::in_current_directory(base);
}

void read_name_table(platform::DosFile& file) {
    const long count = std::min<long>(record_count(file.length()), max_records);
    long i = 0;
    if (file.seek(0, platform::SeekFrom::start) == 0) {
        for (; i < count; ++i) {
            LibraryRecord record;
            // A file cut short under us: the entries from there on have no record.
            if (file.read(&record, sizeof record) != record_size) break;
            auto& entry = library_names[static_cast<std::size_t>(i)];
            std::memcpy(entry.data(), record.entry_name.data(), name_size);
            entry[name_size] = '\0';
        }
    }
    for (; i < max_records; ++i) library_names[static_cast<std::size_t>(i)] = empty_entry;
}

void clear_name_table() { library_names.fill(empty_entry); }

void set_name_entry(int index, const char* name) {
    NameEntry& entry = library_names[static_cast<std::size_t>(index)];
    entry.fill('\0');
    std::memcpy(entry.data(), name, strnlen(name, name_size));
}

void forget_entry() { std::memset(timbre_name, 0, sizeof timbre_name); }

bool is_empty_entry(int index) { return library_names[static_cast<std::size_t>(index)] == empty_entry; }

bool entry_names(const LibraryRecord& record, int index) {
    const char* entry = library_names[static_cast<std::size_t>(index)].data();
    const auto* name = reinterpret_cast<const char*>(record.entry_name.data());
    const std::size_t length = strnlen(name, name_size);
    return strnlen(entry, name_size) == length && std::memcmp(entry, name, length) == 0;
}

bool read_record_at(platform::DosFile& file, long k, LibraryRecord& record) {
    return file.seek(record_offset(k), platform::SeekFrom::start) == record_offset(k) &&
           file.read(&record, sizeof record) == record_size;
}

bool write_record_at(platform::DosFile& file, long k, const LibraryRecord& record) {
    return file.seek(record_offset(k), platform::SeekFrom::start) == record_offset(k) &&
           file.write(&record, sizeof record) == record_size;
}

std::span<const uint8_t> sort_key(const LibraryRecord& record) {
    const uint8_t* bytes = bytes_of(record);
    const auto* end = std::find(bytes, bytes + record_size, uint8_t{0});
    return {bytes, static_cast<std::size_t>(end - bytes)};
}

int compare_keys(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

namespace {

constexpr const char* editor_program = "qdl55";

// The whole file from its start; nothing when a read fails.
std::optional<std::vector<uint8_t>> whole_content(platform::DosFile& file) {
    if (file.seek(0, platform::SeekFrom::start) != 0) return std::nullopt;
    std::vector<uint8_t> bytes;
    unsigned char buffer[4096];
    for (;;) {
        const long n = file.read(buffer, sizeof buffer);
        if (n < 0) return std::nullopt;
        if (n == 0) return bytes;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
}

}  // namespace

std::optional<std::vector<uint8_t>> content_for_history(platform::DosFile& file) {
    if (store::recording_store(editor_program) == nullptr) return std::nullopt;
    return whole_content(file);
}

void record_in_history(const std::string& name, const std::optional<std::vector<uint8_t>>& before,
                       platform::DosFile& file, const char* command) {
    if (store::recording_store(editor_program) == nullptr) return;
    const std::optional<std::vector<uint8_t>> after = whole_content(file);
    if (!after) return;
    const std::string resolved = platform::dos_resolve(name);
    const platform::WholeWrite whole;  // a signal waits until the version is in
    store::record_write(editor_program, resolved.empty() ? name : resolved, before, *after, command);
}

}  // namespace library
