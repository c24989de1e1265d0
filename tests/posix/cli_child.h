// torvane-cli and torvane-drivesim as children of a test: a run of the command line with its
// output in files and a bound on its time, and a simulated drive on a pseudo-terminal of its
// own. Every child is ended by its own pid. Not for the fault matrix, which has its own.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace torvane::testing {

inline std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct ChildRun {
    int exit = -1;
    std::string out, err;
};

// Starts `args` (args[0] a path) with stdout and stderr in `out` and `err`, and the
// environment less TORVANE_LANG; -1 when it could not be started.
inline pid_t SpawnChild(std::vector<std::string> args, const std::filesystem::path& out,
                        const std::filesystem::path& err) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).rfind("TORVANE_LANG=", 0) != 0) env.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

// Waits for `pid` at most `limit`; a child still running then is killed and the wait fails.
inline int WaitChild(pid_t pid, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "child " << pid << " did not end within " << limit.count() << " s";
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs torvane-cli with `args` in `dir` (its output in dir/out and dir/err).
inline ChildRun RunCli(const std::filesystem::path& dir, std::vector<std::string> args) {
    args.insert(args.begin(), std::string(TORVANE_BIN_DIR) + "/torvane-cli");
    ChildRun run;
    const pid_t pid = SpawnChild(args, dir / "out", dir / "err");
    if (pid < 0) {
        ADD_FAILURE() << "torvane-cli could not be started";
        return run;
    }
    run.exit = WaitChild(pid, std::chrono::seconds(60));
    run.out = Slurp(dir / "out");
    run.err = Slurp(dir / "err");
    return run;
}

// A simulated drive (or several units) on the pseudo-terminal dir/tty.
class SimulatedDrive {
  public:
    SimulatedDrive(const std::filesystem::path& dir, std::vector<std::string> args)
        : m_tty(dir / "tty") {
        std::filesystem::create_directories(dir);
        args.insert(args.begin(), {std::string(TORVANE_BIN_DIR) + "/torvane-drivesim", "--link",
                                   m_tty.string(), "--max-seconds", "120"});
        m_pid = SpawnChild(args, dir / "sim.out", dir / "sim.err");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (m_pid > 0 && !std::filesystem::exists(m_tty) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~SimulatedDrive() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        WaitChild(m_pid, std::chrono::seconds(10));
    }
    SimulatedDrive(const SimulatedDrive&) = delete;
    SimulatedDrive& operator=(const SimulatedDrive&) = delete;

    bool Ready() const { return m_pid > 0 && std::filesystem::exists(m_tty); }
    std::string Port() const { return m_tty.string(); }

  private:
    std::filesystem::path m_tty;
    pid_t m_pid = -1;
};

}  // namespace torvane::testing
