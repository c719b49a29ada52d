// DOS-style file services over POSIX, relative to the current directory.
// DOS names are case-insensitive: an existing file is found in any letter case
// (the exact name first), and a new file is refused when any case variant exists.
//
// A second folder, read-only, as DOS's APPEND gave one: a file the program
// opens for reading that the current directory has no entry of that name for
// is looked for there too. Writes, creations, renames, removals, attributes
// and searches stay in the current directory; a file found only in the second
// folder and opened for writing is first copied here (dos_open).
//
// Buffers, as DOS kept them: from its fourth read or write on, a handle maps
// its file (MAP_SHARED), so that a read inside the file is a copy out of the
// kernel's page cache, a seek only moves the handle's own position, and a
// write over bytes the file already has lands in those same pages at once.
// Every other handle of the file, in this program or another, reads the new
// bytes the moment they are written, and a crash of this process leaves them
// in the file. Only the file's length can be out of date: a handle learns it
// when it is locked, asked for its length or seeks from the end, and again
// after any handle of this program cut a file short. A read past the length
// it knows, a write that extends the file or reaches the process's file-size
// limit, and a file that cannot be mapped go through the system calls, with
// the results and errors those have always given. A file that a program
// ignoring the locks cut short is noticed at the first block gone (a SIGBUS
// during the copy is caught) and is read or written by system call from
// there; bytes past its new end but in its last block read as zeros until
// the handle learns the length again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine/host_file.h"

namespace platform {

enum class OpenMode { read, read_write };

enum class SeekFrom { start, current, end };

// One open file handle; closed when it goes out of scope.
class DosFile {
public:
    DosFile() = default;
    ~DosFile();
    DosFile(DosFile&& other) noexcept;
    DosFile& operator=(DosFile&& other) noexcept;
    DosFile(const DosFile&) = delete;
    DosFile& operator=(const DosFile&) = delete;

    bool is_open() const { return fd_ >= 0; }
    explicit operator bool() const { return is_open(); }

    // Bytes read (0 at the end), or -1 on an error.
    long read(void* buffer, std::size_t count);
    // Bytes written, or -1 on an error; fewer than count means the disk is full.
    long write(const void* buffer, std::size_t count);
    // New position, or -1.
    long seek(long offset, SeekFrom from);
    long length() const;         // -1 on an error; asks the system, always
    bool truncate(long length);  // cut the file to length bytes
    bool close();                // false if the last writes failed

    // Waits for the lock, then tells whether name still names this file: a
    // program that writes by renaming a new file into place may have replaced
    // it since it was opened, and a lock on the old one guards nothing. The
    // lock lasts until the file is closed. On a file system without locks the
    // wait is skipped. The file's length is learned under the lock. Another
    // program's lock is waited for at most lock_wait_limit (host_file.h, which
    // tells the line it gives on standard error): false then, errno
    // EWOULDBLOCK; false with errno ESTALE when name names another file now.
    bool lock_as(const std::string& name, LockKind kind);

private:
    friend DosFile dos_open(const std::string&, OpenMode);
    friend DosFile dos_create_new(const std::string&);
    friend DosFile dos_create(const std::string&);
    DosFile(int fd, OpenMode mode) : fd_(fd), writable_(mode == OpenMode::read_write) {}
    bool knows_length() const;
    long learn_length() const;
    void note_length(long length, unsigned epoch) const;
    bool wants_view();
    bool view_covers(long end);
    void drop_view();
    void lost_view();

    int fd_ = -1;
    bool writable_ = false;
    long position_ = 0;
    // The length last learned (-1: ask again), the count of this process's
    // truncations then, and the file-size limit of the process then.
    mutable long length_ = -1;
    mutable unsigned length_epoch_ = 0;
    mutable long size_limit_ = 0;
    unsigned char* view_ = nullptr;  // the file's blocks from offset 0, mapped shared
    std::size_t view_size_ = 0;
    bool view_refused_ = false;  // the file cannot be mapped: system calls only
    int direct_calls_ = 0;       // reads and writes made before the view
};

// The system calls the file services made in this process so far, for the
// benchmarks and for the tests that a read inside the file makes none.
struct FileCallCounts {
    long reads = 0;   // read, pread
    long writes = 0;  // pwrite
    long maps = 0;    // mmap, munmap
    long status = 0;  // fstat, getrlimit
};
FileCallCounts file_call_counts();

// The name of an existing file that matches name in any letter case (the exact
// name when it exists), or an empty string when there is none. The current
// directory only, as for every name a write, rename or removal takes.
std::string dos_resolve(const std::string& name);
bool dos_exists(const std::string& name);
// Whether name stays in the current directory: a '/' that a user typed, or
// that a stored byte put into a name, would reach into another one.
inline bool in_current_directory(std::string_view name) { return name.find('/') == std::string_view::npos; }

// The places a program's files and the programs it starts are looked for in
// after the current directory, as the start-up sets them (the installation's
// folders, platform/machine/installation.h); empty: none, the current
// directory only. program names the program on the lines of the reports below
// and on the line a long wait for a lock gives; the start-up sets it always.
struct SecondFolders {
    std::string files;     // for reading: dos_open(OpenMode::read), dos_locate
    std::string programs;  // for run_program (process.h)
    std::string program;
};
void set_second_folders(const SecondFolders& folders);
const SecondFolders& second_folders();

// The path a read of name opens: dos_resolve(name) when the current directory
// has an entry of that name (of any kind, so that a local copy always wins),
// else a file of that name (in any letter case) in the second folder, for a
// name without a '/'; empty when it is in neither.
std::string dos_locate(const std::string& name);

// One line on standard error for a file the program wanted and did not find:
// its name and the two folders it was looked for in. Only when there is a
// second folder and the file is in neither place: without one, the program's
// own message says all there is.
void report_missing_file(const std::string& name);
// That line, for name, the current directory and folder.
void report_in_neither(const std::string& name, const std::string& folder);

// Opens an existing file; not open when there is none. For reading, the file
// dos_locate gives. For writing, the current directory's only: a file that is
// only in the second folder is first copied here (under the name it has
// there), and the copy is opened; the second folder's file is never written.
// Not open, and nothing left behind, when the copy cannot be made whole.
DosFile dos_open(const std::string& name, OpenMode mode);
// Creates a new, empty file; fails (not open) when the name exists in any case.
DosFile dos_create_new(const std::string& name);
// Creates the file, or truncates the existing one (found in any case).
DosFile dos_create(const std::string& name);
// dos_open, then lock_as: opened again until the lock is on the file that the
// name gives once the lock is held. Not open when the file cannot be opened,
// errno EWOULDBLOCK when another program held its lock through the whole
// wait: the callers say so as for a file that cannot be opened, and do not
// try again.
DosFile dos_open_locked(const std::string& name, OpenMode mode, LockKind kind);
// dos_create, then lock_as, in the same way.
DosFile dos_create_locked(const std::string& name, LockKind kind);

// Renames from (found in any case) to to; fails, changing nothing, when to
// exists in any letter case. Never replaces a file.
bool dos_rename(const std::string& from, const std::string& to);
// Renames from over to, replacing a file of that name (found in any case) in
// one step: to holds either its old content or from's.
bool dos_replace(const std::string& from, const std::string& to);
bool dos_remove(const std::string& name);

// True when name matches the DOS wildcard pattern ("*.tmb", "TONE?.DAT"),
// letters compared without case.
bool dos_wildcard_match(const std::string& pattern, const std::string& name);
// The regular files of the current directory matching pattern, with their
// names as the file system reports them, in directory order.
std::vector<std::string> dos_find(const std::string& pattern);

// A text-mode reader (CR LF read as one line end, Ctrl-Z ends the file), for
// the help file: words and lines as the C library's text streams give them.
class DosTextReader {
public:
    explicit DosTextReader(DosFile file);
    bool is_open() const { return file_.is_open(); }
    // Skips white space, then reads a word of at most max_chars characters; the
    // rest of a longer word is left for the next call. False at the end.
    bool read_word(std::string& word, std::size_t max_chars);
    // Reads up to max_chars characters of a line, the line end included when it
    // fits (like fgets); false at the end of the file.
    bool read_line(std::string& line, std::size_t max_chars);

private:
    int next();
    int peek();
    DosFile file_;
    std::vector<unsigned char> buffer_;
    std::size_t pos_ = 0;
    bool ended_ = false;
};

}  // namespace platform
