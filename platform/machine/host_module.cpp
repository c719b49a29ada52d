#include "platform/machine/host_module.h"

#include <dlfcn.h>

#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/machine/installation.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// Where the module is: beside the program when it is there, else in lib/qdl55
// beside the program's folder (also the place named when it is nowhere).
bool module_path(const char* file_name, fs::path& path, std::string& error) {
    std::string why;
    const auto program = program_file(why);
    if (!program) {
        error = std::string("cannot find ") + file_name + ": the program's own file is unknown (" + why + ")";
        return false;
    }
    std::error_code e;
    const fs::path folder = program->parent_path();
    path = folder / file_name;
    if (!fs::exists(path, e)) path = (folder.parent_path() / "lib" / "qdl55" / file_name).lexically_normal();
    return true;
}

// The dynamic loader's message without the path it begins with, when it does.
std::string loader_reason(const fs::path& path) {
    const char* message = dlerror();
    std::string_view reason = message ? message : "unknown error";
    const std::string head = path.string() + ": ";
    if (reason.substr(0, head.size()) == head) reason.remove_prefix(head.size());
    return std::string(reason);
}

}  // namespace

const ModuleTable* load_module(const char* file_name, const char* entry, uint32_t version, std::string& error) {
    fs::path path;
    if (!module_path(file_name, path, error)) return nullptr;
    // Every symbol bound now: a host library that lacks one fails here, named,
    // rather than in the middle of the run.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        error = "cannot load " + path.string() + ": " + loader_reason(path);
        return nullptr;
    }
    const auto* table = static_cast<const ModuleTable*>(dlsym(handle, entry));
    if (!table) {
        error = "cannot load " + path.string() + ": it has no " + entry + " (not a module of this program)";
        dlclose(handle);
        return nullptr;
    }
    if (table->version != version) {
        error = "cannot load " + path.string() + ": it was built for another version of the program (interface " +
                std::to_string(table->version) + ", this program's " + std::to_string(version) + ")";
        dlclose(handle);
        return nullptr;
    }
    return table;
}

}  // namespace platform
