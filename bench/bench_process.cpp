/*
 * Starts a program with posix_spawn, waits for it and reports its wait status and peak memory,
 * which count_peak_memory then sets beside this process's own peak.
 */
#include "bench/bench_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

namespace bench {

// The -1 of a program that did not start is ruled out before the wait macros read it; an end by a
// signal matches no code.
bool ChildRun::ended_with(int code) const { return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == code; }

ChildRun run_child(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                   const std::vector<std::string>& settings, const char* error_file) {
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("QDL55_", 0) != 0) vars.emplace_back(*e);
    vars.insert(vars.end(), settings.begin(), settings.end());
    auto named = [&settings](const std::string& name) {
        return std::any_of(settings.begin(), settings.end(),
                           [&name](const std::string& s) { return s.rfind(name, 0) == 0; });
    };
    if (!named("QDL55_MODULE_STATE=")) vars.emplace_back("QDL55_MODULE_STATE=none");
    if (!named("QDL55_STORE=")) vars.emplace_back("QDL55_STORE=none");
    // Pointers are taken only once vars is complete, since growth could move the strings they
    // point into.
    std::vector<char*> envp, argp;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    for (auto& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // File actions run in the child in the order added, so a relative error_file opens inside
    // folder.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    if (error_file) posix_spawn_file_actions_addopen(&actions, 2, error_file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    else posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ChildRun r;
    if (rc != 0) return r;
    rusage usage{};
    // A signal can interrupt the wait, which then starts again. wait4 gives the usage of this
    // child alone, where RUSAGE_CHILDREN would keep the largest peak of all earlier ones.
    while (wait4(pid, &r.status, 0, &usage) < 0) {
    }
    r.peak_kb = usage.ru_maxrss;
    return r;
}

void count_peak_memory(benchmark::State& state, long child_peak_kb) {
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    // ru_maxrss is in kilobytes on Linux: 2048 becomes 2 MB.
    state.counters["peak_MB"] = static_cast<double>(child_peak_kb) / 1024.0;
    state.counters["floor_MB"] = static_cast<double>(self.ru_maxrss) / 1024.0;
}

}  // namespace bench
