// Fresh empty folders for tests: made by mkdtemp, so that no other test, run
// or process can have the same one, and removed with everything in them.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace test {

// A folder of its own in the temporary folder, named stem-XXXXXX.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& stem = "qdl_scratch") {
        std::string name = (std::filesystem::temp_directory_path() / (stem + "_XXXXXX")).string();
        if (mkdtemp(name.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed for " + name + ": " + std::generic_category().message(errno));
        path_ = name;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A scratch folder made current for the lifetime of the object, for tests of
// code that works in the current directory as DOS programs do.
class ScratchDirectory {
public:
    explicit ScratchDirectory(const std::string& stem = "qdl_scratch")
        : previous_(std::filesystem::current_path()), folder_(stem) {
        std::filesystem::current_path(folder_.path());
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& path() const { return folder_.path(); }

private:
    std::filesystem::path previous_;
    ScratchFolder folder_;  // removed after the way back was taken
};

}  // namespace test
