// A really full file system: a small tmpfs of the test's own, filled to the
// last page before the editor runs in it. Unlike a file-size limit, room that
// a truncated file gives back can be used again, and a new file costs nothing
// until its first byte: the backup, a new tone file and a snapshot must still
// never leave a cut or empty file behind, nor destroy the old one.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "tests/robustness/robustness.h"
#include "tests/support/child_process.h"

namespace {

namespace fs = std::filesystem;

// A tmpfs of 64 KiB mounted on a folder inside the test's work folder, for
// the test's lifetime. Mounting needs privileges a container may not grant.
class SmallDisk {
public:
    explicit SmallDisk(const fs::path& at) : at_(at) {
        fs::create_directory(at_);
        mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755") == 0;
        if (!mounted_) why_ = std::strerror(errno);
    }
    ~SmallDisk() {
        if (mounted_ && ::umount2(at_.c_str(), 0) != 0) ::umount2(at_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    const fs::path& path() const { return at_; }

    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(at_ / name, std::ios::binary) << bytes;
    }
    std::string read(const std::string& name) const { return test::file_bytes(at_ / name); }
    // Takes every page that is left.
    void fill() const {
        std::ofstream out(at_ / "filler", std::ios::binary);
        const std::string page(4096, 'x');
        while (out.write(page.data(), static_cast<std::streamsize>(page.size())) && out.flush()) {
        }
    }
    std::set<std::string> names() const {
        std::set<std::string> found;
        for (const auto& e : fs::directory_iterator(at_)) found.insert(e.path().filename().string());
        return found;
    }

private:
    fs::path at_;
    bool mounted_ = false;
    std::string why_;
};

std::string library_of(int records) {
    std::string file;
    for (int i = 0; i < records; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "N%03d", records - i);
        file += test::bytes_of(test::typed_record(name, static_cast<uint8_t>(i)));
    }
    return file;
}

struct EditorRun {
    bool ended = false;  // with exit code 0
    std::string how, out, err;
};

// The editor headless on Hercules with its current folder on the disk; its
// keys, output and snapshots stay outside.
EditorRun run_editor(const test::WorkFolder& folder, const SmallDisk& disk, const std::string& keys) {
    test::Child editor({QDL55_BINARY}, test::headless_settings(folder, keys, "hercules"), disk.path(),
                       folder / "editor");
    EditorRun r;
    r.ended = editor.exited_with(0);
    r.how = editor.how();
    r.out = editor.out();
    r.err = editor.err();
    return r;
}

#define MOUNT_OR_SKIP(disk) \
    if (!(disk).mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (" << (disk).why() << ")"

// The old backup is one page, the new copy needs three: truncating the old
// one first would give back too little room and leave a cut copy.
TEST(FullFileSystem, AFailedBackupLeavesTheOldOne) {
    test::WorkFolder folder;
    SmallDisk disk(folder / "disk");
    MOUNT_OR_SKIP(disk);
    const std::string library = library_of(160), old_backup = library_of(10);
    disk.write("LIB.tmb", library);
    disk.write("LIB.bak", old_backup);
    disk.fill();
    const std::set<std::string> before = disk.names();
    const EditorRun r = run_editor(folder, disk, "alt-f o \"lib\" enter alt-o l");
    EXPECT_TRUE(r.ended) << r.how;
    EXPECT_EQ(r.out, "Problems on writing .bak file\n");
    EXPECT_TRUE(disk.read("LIB.bak") == old_backup);
    EXPECT_TRUE(disk.read("LIB.tmb") == library);
    EXPECT_EQ(disk.names(), before);
}

TEST(FullFileSystem, ANewToneFileThatCannotBeWrittenIsNotLeft) {
    test::WorkFolder folder;
    SmallDisk disk(folder / "disk");
    MOUNT_OR_SKIP(disk);
    disk.fill();
    const std::set<std::string> before = disk.names();
    const std::string shot = (folder / "message.png").string();
    const EditorRun r = run_editor(folder, disk, "alt-t a \"5\" enter \"0\" enter snap:" + shot + " space alt-f q");
    EXPECT_TRUE(r.ended) << r.how;
    EXPECT_TRUE(robust::shows_message(folder, "message.png", "Unable to create file. Disk problem"));
    EXPECT_EQ(disk.names(), before);
}

TEST(FullFileSystem, ASnapshotThatCannotBeWrittenIsNotLeft) {
    test::WorkFolder folder;
    SmallDisk disk(folder / "disk");
    MOUNT_OR_SKIP(disk);
    disk.fill();
    const std::set<std::string> before = disk.names();
    const EditorRun r = run_editor(folder, disk, "snap:shot.png alt-f q");
    EXPECT_TRUE(r.ended) << r.how;
    EXPECT_NE(r.err.find("snap failed: shot.png: "), std::string::npos) << r.err;
    EXPECT_EQ(disk.names(), before);
}

}  // namespace
