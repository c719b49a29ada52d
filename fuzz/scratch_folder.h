// A folder of its own for a fuzz target's files, made on first use and
// removed when the fuzzer ends.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz {

inline const std::filesystem::path& scratch_folder(const std::string& stem) {
    // Never destroyed: the clean-up at exit still needs it.
    static const std::filesystem::path& path = *new std::filesystem::path([&] {
        // mkdtemp makes the folder or fails: no other process can have it.
        std::string name = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
        if (mkdtemp(name.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        });
        return std::filesystem::path(name);
    }());
    return path;
}

}  // namespace fuzz
