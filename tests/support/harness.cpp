#include "tests/support/harness.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace test {

namespace fs = std::filesystem;

void WorkFolder::write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(path() / name, std::ios::binary);
    out << bytes;
}

std::string WorkFolder::read(const std::string& name) const { return file_bytes(path() / name); }

bool WorkFolder::exists(const std::string& name) const { return fs::exists(path() / name); }

void WorkFolder::add_logo() const {
    fs::copy_file(QDL55_LOGO_PROGRAM, path() / "qdl55lgo");
    logo_ = true;
}

void WorkFolder::add_help_file() const {
    fs::copy_file(fs::path(QDL55_SOURCE_DIR) / "data" / "QDL55.HLP", path() / "QDL55.HLP");
}

std::vector<std::string> child_environment(const std::map<std::string, std::string>& env) {
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
        const std::string var(*e);
        if (var.rfind("QDL55_", 0) == 0 || env.count(var.substr(0, var.find('='))) != 0) continue;
        vars.push_back(var);
    }
    for (const auto& [k, v] : env)
        if (!v.empty()) vars.push_back(k + "=" + v);
    // Nor does it keep a history of the test's files, unless the test asks.
    const auto store = env.find("QDL55_STORE");
    if (store == env.end()) {
        vars.emplace_back("QDL55_STORE=none");
    } else if (store->second.empty()) {
        const auto home = env.find("XDG_DATA_HOME");
        if (home == env.end() || home->second.empty())
            throw std::logic_error("a test that leaves QDL55_STORE unset gives its own XDG_DATA_HOME");
    }
    const auto state = env.find("QDL55_MODULE_STATE");
    if (state == env.end()) {
        vars.emplace_back("QDL55_MODULE_STATE=none");
    } else if (state->second.empty()) {
        const auto home = env.find("XDG_STATE_HOME");
        if (home == env.end() || home->second.empty())
            throw std::logic_error("a test that leaves QDL55_MODULE_STATE unset gives its own XDG_STATE_HOME");
    }
    return vars;
}

RunResult run_command(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                      const fs::path& cwd) {
    std::vector<std::string> vars = child_environment(env);
    std::vector<char*> envp;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);

    const fs::path out_path = cwd / ".stdout", err_path = cwd / ".stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    RunResult r;
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = file_bytes(out_path);
    r.err = file_bytes(err_path);
    fs::remove(out_path);
    fs::remove(err_path);
    return r;
}

RunResult run_headless(const WorkFolder& folder, const std::string& script, const RunOptions& options) {
    const bool logo_shows = folder.has_logo() && options.program == std::string(QDL55_BINARY) &&
                            (options.video == "vga" || options.video == "ega");
    return run_command({options.program},
                       headless_settings(folder, logo_shows ? "enter   # dismisses the logo\n" + script : script,
                                         options.video, options.env),
                       folder.path());
}

std::map<std::string, std::string> headless_settings(const WorkFolder& folder, const std::string& script,
                                                     const std::string& video, std::map<std::string, std::string> env) {
    folder.write("keys.txt", script);
    env["QDL55_SCREEN"] = "headless";
    env["QDL55_VIDEO"] = video;
    env["QDL55_KEYS"] = (folder / "keys.txt").string();
    return env;
}

std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> read_lines(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace test
