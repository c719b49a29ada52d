// Library sort: a backup copy first, then a quicksort in the file itself.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "library/library.h"
#include "library/library_file.h"
#include "platform/machine/exit.h"
#include "platform/machine/termination.h"
#include "shell/shell.h"

namespace library {

namespace {

using shell::screen_x;
using shell::screen_y;

// The backup could not be made: leave as the normal exit does, before the
// library is touched.
[[noreturn]] void backup_failed(const char* line) {
    platform::closegraph();
    if (shell::release_midi) shell::release_midi();
    std::fputs(line, stdout);
    std::fputs("\n", stdout);
    platform::exit_process(0);
}

// Works on the file record by record: every comparison reads its record
// afresh, and only the pivot stays in memory for a whole call.
class FileSorter {
public:
    explicit FileSorter(platform::DosFile& file) : file_(file) {}

    // The smaller part is sorted by a call, the larger by the next turn of
    // the loop: the calls never go deeper than log2 of the record count, and
    // as the parts do not overlap the order they are sorted in is no matter.
    bool sort(int32_t lo, int32_t hi) {
        for (;;) {
            int32_t i = 0, j = 0;
            if (!partition(lo, hi, i, j)) return false;
            if (j - lo < hi - i) {
                if (lo < j && !sort(lo, j)) return false;
                if (i >= hi) return true;
                lo = i;
            } else {
                if (i < hi && !sort(i, hi)) return false;
                if (lo >= j) return true;
                hi = j;
            }
        }
    }

    SortCounts counts;

private:
    // Leaves the keys of lo..j at most the pivot's and those of i..hi at
    // least, with j < i.
    bool partition(int32_t lo, int32_t hi, int32_t& i, int32_t& j) {
        LibraryRecord pivot_record;
        if (!read(static_cast<long>((int64_t{lo} + hi) / 2), pivot_record)) return false;
        const std::span<const uint8_t> pivot = sort_key(pivot_record);
        i = lo;
        j = hi;
        do {
            for (;;) {
                const auto c = compare(i, pivot);
                if (!c) return false;
                if (!(*c < 0 && i < hi)) break;
                ++i;
            }
            for (;;) {
                const auto c = compare(j, pivot);
                if (!c) return false;
                if (!(*c > 0 && j > lo)) break;
                --j;
            }
            if (i <= j) {
                if (!swap(i, j)) return false;
                ++i;
                --j;
            }
        } while (i <= j);
        return true;
    }

    bool read(long k, LibraryRecord& record) {
        ++counts.reads;
        return read_record_at(file_, k, record);
    }

    // Record k's key against the pivot; nothing when the record cannot be read.
    std::optional<int> compare(long k, std::span<const uint8_t> pivot) {
        LibraryRecord record;
        if (!read(k, record)) return std::nullopt;
        ++counts.comparisons;
        return compare_keys(sort_key(record), pivot);
    }

    bool swap(long a, long b) {
        LibraryRecord record_a, record_b;
        if (!read(a, record_a) || !read(b, record_b)) return false;
        counts.writes += 2;
        // Between its two writes the file holds one record twice.
        const platform::WholeWrite whole;
        return write_record_at(file_, b, record_a) && write_record_at(file_, a, record_b);
    }

    platform::DosFile& file_;
};

}  // namespace

bool sort_records(platform::DosFile& file, int32_t lo, int32_t hi, SortCounts* counts) {
    if (hi < lo) return true;
    FileSorter sorter(file);
    const bool done = sorter.sort(lo, hi);
    if (counts) *counts = sorter.counts;
    return done;
}

void backup_library(platform::DosFile& library, const char* path) {
    const std::string backup = backup_file_name(path);
    // Beside the backup until it is whole: a disk that fills up half-way
    // leaves the old backup as it was.
    const std::string temporary = backup + ".tmp";
    const platform::WholeWrite whole;
    platform::DosFile copy = platform::dos_create(temporary);
    if (!copy) backup_failed("Problems on writing .bak file");
    auto fail = [&](const char* line) {
        copy.close();
        platform::dos_remove(temporary);
        backup_failed(line);
    };
    if (library.seek(0, platform::SeekFrom::start) != 0) fail("I can't open file");
    // A backup that is not whole is no backup: the sort must not start then.
    unsigned char buffer[4096];
    for (;;) {
        const long n = library.read(buffer, sizeof buffer);
        if (n < 0) fail("I can't open file");
        if (n == 0) break;
        if (copy.write(buffer, static_cast<std::size_t>(n)) != n) fail("Problems on writing .bak file");
    }
    if (!copy.close() || !platform::dos_replace(temporary, backup)) fail("Problems on writing .bak file");
}

void sort_library() {
    forget_entry();
    if (!library_open()) {
        shell::message_box(shell::message::no_library_open);
        return;
    }
    shell::popup_open(screen_x(280), screen_y(150), screen_x(380), screen_y(180), 5);
    platform::outtextxy(screen_x(285), screen_y(160), "Sorting...");
    // One lock for the backup and the whole sort: no other program's record
    // lands in between, nor in the backup only.
    constexpr auto exclusive = platform::LockKind::exclusive;
    platform::DosFile file = platform::dos_open_locked(library_path, platform::OpenMode::read_write, exclusive);
    const bool writable = file.is_open();
    if (!writable && errno != EWOULDBLOCK)
        file = platform::dos_open_locked(library_path, platform::OpenMode::read, exclusive);
    // Another program held the lock through the whole wait: nothing is done,
    // as for a library that cannot be written, and the editor goes on.
    if (!file && errno == EWOULDBLOCK) {
        shell::popup_close(screen_x(280), screen_y(150));
        shell::message_box(shell::message::file_not_found);
        return;
    }
    if (!file) backup_failed("I can't open file");
    backup_library(file, library_path);
    if (!writable) {
        file.close();
        shell::popup_close(screen_x(280), screen_y(150));
        shell::message_box(shell::message::file_not_found);
        return;
    }
    const long count = record_count(file.length());
    const auto before = content_for_history(file);
    const bool sorted = sort_records(file, 0, static_cast<int32_t>(count - 1));
    // Also a sort that stopped: the file holds whatever order it reached.
    record_in_history(library_path, before, file, "Library sort");
    // Whatever order the file is in now, the name table shows it.
    read_name_table(file);
    const bool closed = file.close();
    shell::popup_close(screen_x(280), screen_y(150));
    if (!sorted || !closed) shell::message_box(shell::message::sort_stopped);
}

}  // namespace library
