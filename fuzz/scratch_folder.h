// A folder of its own for a fuzz target's files, made on first use and
// removed when the fuzzer ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace fuzz {

inline const std::filesystem::path& scratch_folder(const std::string& stem) {
    // Never destroyed: the clean-up at exit still needs it.
    static const std::filesystem::path& path = *new std::filesystem::path([&] {
        const std::filesystem::path p =
            std::filesystem::temp_directory_path() / (stem + "-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(p);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        });
        return p;
    }());
    return path;
}

}  // namespace fuzz
