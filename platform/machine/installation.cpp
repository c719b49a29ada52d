#include "platform/machine/installation.h"

#include <system_error>

namespace platform {

namespace fs = std::filesystem;

std::optional<Installation> installation_of(const fs::path& program) {
    const fs::path folder = program.parent_path();
    if (folder.filename() != "bin") return std::nullopt;
    const fs::path prefix = folder.parent_path();
    // The build tree has a lib/qdl55 of its own (the modules), never a share/qdl55.
    const fs::path data = prefix / "share" / "qdl55";
    std::error_code error;
    if (!fs::is_directory(data, error)) return std::nullopt;
    return Installation{data.string(), (prefix / "lib" / "qdl55").string()};
}

std::optional<fs::path> program_file(std::string& why) {
    std::error_code error;
    fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        why = "/proc/self/exe: " + error.message();
        return std::nullopt;
    }
    return program;
}

std::optional<Installation> find_installation() {
    std::string why;
    const auto program = program_file(why);
    if (!program) return std::nullopt;
    return installation_of(*program);
}

}  // namespace platform
