// Where the running program is installed: as bin/PROGRAM of a prefix whose
// share/qdl55 holds the installed files (`cmake --install`, the Debian
// package's /usr). Found from the program's own file, as the modules are
// (host_module.h), never from the environment. The build tree's programs,
// in folders named after their part of the tree, have no installation, and
// neither does a bin/ without share/qdl55 beside it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

struct Installation {
    std::string data_folder;     // PREFIX/share/qdl55: the help file, tone file and demo library
    std::string program_folder;  // PREFIX/lib/qdl55: the logo program, beside the modules
};

// The running program's own file, every link resolved (the kernel's name of
// it, /proc/self/exe); nothing, with the reason in why, when it is unknown.
std::optional<std::filesystem::path> program_file(std::string& why);

// The installation of the program file at that path (every link resolved).
std::optional<Installation> installation_of(const std::filesystem::path& program);
// The running program's, from /proc/self/exe.
std::optional<Installation> find_installation();

}  // namespace platform
