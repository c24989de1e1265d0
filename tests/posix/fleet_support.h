// Children the fleet, history and report tests start: drive simulators and torvane-cli runs,
// each ended (when it must be) by the pid the test holds, every wait bounded.
// Not for the port tests' far ends (far_ends.h).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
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

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A child with stdout and stderr in files; the destructor ends one still running (SIGTERM,
// then SIGKILL) and reaps it.
class Child {
  public:
    Child(std::vector<std::string> args, const fs::path& out, const fs::path& err,
          const std::vector<std::string>& env = {})
        : m_out(out), m_err(err) {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e)
            if (std::string_view(*e).rfind("TORVANE_LANG=", 0) != 0) environment.emplace_back(*e);
        environment.insert(environment.end(), env.begin(), env.end());
        std::vector<char*> envp;
        for (std::string& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                           O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                           O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
        ::posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        if (!Wait(3s)) {
            ::kill(m_pid, SIGKILL);
            Wait(3s);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return m_pid; }
    // Waits (bounded) for the child to end; its exit status, or -1 (killed by a signal, or
    // still running when `limit` passed).
    bool Wait(std::chrono::steady_clock::duration limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (m_pid > 0) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                m_exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    int Exit() const { return m_exit; }
    std::string Out() const { return ReadWhole(m_out); }
    std::string Err() const { return ReadWhole(m_err); }
    // The first line of stdout once it has come (a simulator's terminal or address).
    std::string FirstLine(std::chrono::steady_clock::duration limit) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        do {
            const std::string text = Out();
            if (const size_t end = text.find('\n'); end != std::string::npos)
                return text.substr(0, end);
            std::this_thread::sleep_for(5ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return {};
    }

  private:
    pid_t m_pid = -1;
    int m_exit = -1;
    fs::path m_out, m_err;
};

// A scratch folder for one test, removed with it.
struct Scratch {
    fs::path path;
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "torvane-fleet-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
};

// A simulator with `args`; its terminal's path (or TCP address) once it has printed it.
struct SimRun {
    std::unique_ptr<Child> child;
    std::string address;
    SimRun(const fs::path& dir, const std::string& name, std::vector<std::string> args) {
        args.insert(args.begin(), std::string(TORVANE_BIN_DIR) + "/torvane-drivesim");
        args.insert(args.end(), {"--max-seconds", "120"});
        child = std::make_unique<Child>(args, dir / (name + ".out"), dir / (name + ".err"));
        address = child->FirstLine(5s);
    }
};

// torvane-cli with `args`, run to its end within 60 s (else killed: a failure).
struct CliResult {
    int exit = -1;
    std::string out, err;
};
inline CliResult RunCli(const fs::path& dir, std::vector<std::string> args,
                        const std::vector<std::string>& env = {}) {
    args.insert(args.begin(), std::string(TORVANE_BIN_DIR) + "/torvane-cli");
    Child cli(args, dir / "cli.out", dir / "cli.err", env);
    CliResult result;
    if (!cli.Wait(60s)) {
        ADD_FAILURE() << "torvane-cli did not end within 60 s";
        return result;
    }
    result.exit = cli.Exit();
    result.out = cli.Out();
    result.err = cli.Err();
    return result;
}

}  // namespace torvane::testing
