#include "platform/dos/process.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/dos/dos_file.h"
#include "platform/dos/host_link.h"

namespace platform {

namespace {

// The candidate in folder ("" for the current directory) that would be run,
// as a path with a slash, so that nothing is looked up along PATH; "" when none.
std::string find_program_in(const std::string& folder, const std::string& name) {
    if (name.empty() || !in_current_directory(name)) return {};
    const std::string head = folder.empty() ? std::string("./") : folder + "/";
    const std::array<std::string, 3> candidates = {name, name + ".COM", name + ".EXE"};
    for (const std::string& candidate : candidates) {
        const std::string resolved = dos_resolve(folder.empty() ? candidate : head + candidate);
        struct stat st {};
        if (!resolved.empty() && stat(resolved.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            return folder.empty() ? head + resolved : resolved;
    }
    return {};
}

std::string find_program(const std::string& name) {
    std::string here = find_program_in({}, name);
    const std::string& folder = second_folders().programs;
    return here.empty() && !folder.empty() ? find_program_in(folder, name) : here;
}

class SpawnAttributes {
public:
    SpawnAttributes() { valid_ = posix_spawnattr_init(&attributes_) == 0; }
    ~SpawnAttributes() {
        if (valid_) posix_spawnattr_destroy(&attributes_);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    // The child starts like a fresh program: nothing blocked, and SIGXFSZ back
    // to its default even though the file services ignore it here.
    bool prepare() {
        if (!valid_) return false;
        sigset_t defaults;
        sigset_t unblocked;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGXFSZ);
        sigemptyset(&unblocked);
        return posix_spawnattr_setsigdefault(&attributes_, &defaults) == 0 &&
               posix_spawnattr_setsigmask(&attributes_, &unblocked) == 0 &&
               posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0;
    }
    const posix_spawnattr_t* get() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_{};
    bool valid_ = false;
};

}  // namespace

void report_missing_program(const std::string& name) {
    const SecondFolders& folders = second_folders();
    if (folders.programs.empty() || !find_program(name).empty()) return;
    report_in_neither(name, folders.programs);
}

int run_program(const std::string& name) {
    std::string path = find_program(name);
    if (path.empty()) return -1;
    std::array<char*, 2> argv = {path.data(), nullptr};

    SpawnAttributes attributes;
    if (!attributes.prepare()) return -1;

    // The child shows its picture and reads its keys through the parent (host_link.h).
    std::array<int, 2> link = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, link.data()) != 0) return -1;
    fcntl(link[0], F_SETFD, FD_CLOEXEC);
    std::vector<std::string> variables;
    const std::string prefix = std::string(host_fd_variable) + "=";
    for (char** e = environ; *e; ++e) {
        if (std::string(*e).rfind(prefix, 0) != 0) variables.emplace_back(*e);
    }
    variables.push_back(prefix + std::to_string(link[1]));
    std::vector<char*> envp;
    for (std::string& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);

    pid_t child = 0;
    const int spawned = posix_spawn(&child, path.c_str(), nullptr, attributes.get(), argv.data(), envp.data());
    close(link[1]);
    if (spawned != 0) {
        close(link[0]);
        return -1;
    }
    serve_hosted_program(link[0]);
    close(link[0]);

    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != child) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace platform
