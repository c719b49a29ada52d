// A program a test starts and lets run beside itself (or beside other such
// programs), waited for by its process id. It starts with every signal at its
// default disposition and none blocked, whatever the test runner has: a
// background job of a non-interactive shell starts with SIGINT ignored.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace test {

class Child {
public:
    // Standard output and error go to output + ".out" and ".err"; the
    // environment is child_environment(env).
    Child(std::vector<std::string> argv, const std::map<std::string, std::string>& env,
          const std::filesystem::path& cwd, const std::filesystem::path& output)
        : out_path_(output.string() + ".out"), err_path_(output.string() + ".err") {
        std::vector<std::string> vars = child_environment(env);
        std::vector<char*> envp;
        for (auto& v : vars) envp.push_back(v.data());
        envp.push_back(nullptr);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        const int rc = posix_spawn(&pid_, args[0], &actions, &attributes, args.data(), envp.data());
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
    }
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            wait();
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Waits for the end; the status as waitpid gives it.
    int wait() {
        if (pid_ > 0) {
            while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
            }
            pid_ = -1;
        }
        return status_;
    }
    // Sends signal (by the process id) and waits for the end.
    int stop(int signal) {
        if (pid_ > 0) kill(pid_, signal);
        return wait();
    }
    bool running() {
        if (pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == pid_) pid_ = -1;
        return pid_ > 0;
    }
    // Waits until it stops (SIGSTOP, as it may send itself) or ends: true when it stopped.
    bool stopped() {
        if (pid_ <= 0) return false;
        while (waitpid(pid_, &status_, WUNTRACED) < 0 && errno == EINTR) {
        }
        if (WIFSTOPPED(status_)) return true;
        pid_ = -1;
        return false;
    }
    void resume() {
        if (pid_ > 0) kill(pid_, SIGCONT);
    }
    bool exited_with(int code) { return WIFEXITED(wait()) && WEXITSTATUS(status_) == code; }
    bool ended_by(int signal) { return WIFSIGNALED(wait()) && WTERMSIG(status_) == signal; }
    std::string out() const { return file_bytes(out_path_); }
    std::string err() const { return file_bytes(err_path_); }
    // How it ended, for failure messages.
    std::string how() {
        const int s = wait();
        if (WIFEXITED(s)) return "exit code " + std::to_string(WEXITSTATUS(s)) + ", stderr: " + err();
        if (WIFSIGNALED(s)) return "signal " + std::to_string(WTERMSIG(s)) + ", stderr: " + err();
        return "status " + std::to_string(s);
    }

private:
    std::string out_path_;
    std::string err_path_;
    pid_t pid_ = -1;
    int status_ = 0;
};

}  // namespace test
