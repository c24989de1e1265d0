// torvane-cli doctor end to end against the simulator: on a pseudo-terminal the simulator
// answers only while the port is set to its line, so the search has to find the setting,
// the unit and the echo; a slow drive gets a longer time-out; a gateway is swept by unit;
// and a bus with no drive at the units asked ends with the message and exit 1. Each program
// runs as a child of the test, bounded in time and ended by its pid.
#include <fcntl.h>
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

#include "cli_child.h"

namespace torvane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Doctor : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "torvane-doctor-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override {
        StopSim();
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    // Starts the simulator with `args`; its first line (the terminal or the address) once
    // it has printed it.
    std::string StartSim(std::vector<std::string> args) {
        args.insert(args.begin(),
                    {std::string(TORVANE_BIN_DIR) + "/torvane-drivesim", "--max-seconds", "120"});
        m_sim = SpawnChild(args, m_dir / "sim.out", m_dir / "sim.err");
        EXPECT_GT(m_sim, 0);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string text = Slurp(m_dir / "sim.out");
            if (const size_t end = text.find('\n'); end != std::string::npos)
                return text.substr(0, end);
            std::this_thread::sleep_for(5ms);
        }
        ADD_FAILURE() << "the simulator printed no address";
        return {};
    }
    void StopSim() {
        if (m_sim <= 0) return;
        ::kill(m_sim, SIGTERM);
        ::waitpid(m_sim, nullptr, 0);
        m_sim = -1;
    }

    // torvane-cli with `args` in English; a run that does not end within 60 s is killed
    // and fails.
    ChildRun Cli(std::vector<std::string> args) {
        args.insert(args.begin(), {"--lang", "en"});
        return RunCli(m_dir, std::move(args));
    }

    fs::path m_dir;
    pid_t m_sim = -1;
};

// The option's value in the options line: "--timeout 150 ..." gives 150 for "--timeout".
long Value(const std::string& line, const std::string& option) {
    const size_t at = line.find(option + " ");
    return at == std::string::npos ? -1 : std::stol(line.substr(at + option.size() + 1));
}

TEST_F(Doctor, FindsTheSettingUnitAndEchoOfTheDrive) {
    const struct Case {
        const char* name;
        std::vector<std::string> sim;
        std::string options;  // the line found, the unit and the echo
        std::string found;    // on stderr
    } cases[] = {
        {"9600 8E1 unit 7",
         {"--line", "9600,even,1", "--unit", "7"},
         "--baud 9600 --parity even --unit 7 --timeout ",
         "found a drive: unit 7 (QX8) at 9600 8E1\n"},
        {"38400 8N2 unit 1 behind an echoing adapter",
         {"--line", "38400,none,2", "--echo", "--model", "small"},
         "--baud 38400 --parity none --stop-bits 2 --unit 1 --echo --timeout ",
         "found a drive: unit 1 (QX1) at 38400 8N2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string port = StartSim(c.sim);
        const fs::path profile = m_dir / "torvane.ini";
        const ChildRun run = Cli(
            {"doctor", "--port", port, "--timeout", "40", "--save", "--profile", profile.string()});
        StopSim();
        EXPECT_EQ(run.exit, 0) << run.err;
        EXPECT_EQ(run.out.rfind(c.options, 0), 0u) << run.out;
        EXPECT_NE(run.err.find(c.found), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("(echo)") != std::string::npos, c.sim.back() == "small");
        // The drive takes block reads: the largest block its model has.
        EXPECT_GT(Value(run.out, "--block"), 1) << run.out;
        // Saved as the Windows program writes its profile: UTF-16 with its mark.
        const std::string ini = Slurp(profile);
        ASSERT_GE(ini.size(), 2u);
        EXPECT_EQ(ini.substr(0, 2), "\xFF\xFE");
        const std::string unit = c.sim.back() == "7" ? "UNIT=7" : "UNIT=1";
        std::string wide;
        for (char ch : unit) wide += {ch, '\0'};
        EXPECT_NE(ini.find(wide), std::string::npos);
    }
}

// A drive that answers 150 ms after each request: the time-out found leaves it room, and a
// drive that refuses block reads is read one register a request.
TEST_F(Doctor, ASlowDriveGetsALongerTimeoutAndRefusedBlocksOneRegister) {
    const std::string port =
        StartSim({"--line", "19200,none,1", "--latency", "150", "--blocks", "refuse"});
    const ChildRun run = Cli({"doctor", "--port", port, "--units", "1", "--timeout", "400"});
    EXPECT_EQ(run.exit, 0) << run.err;
    EXPECT_GE(Value(run.out, "--timeout"), 2 * 150 + 50) << run.out;
    EXPECT_EQ(Value(run.out, "--block"), 1) << run.out;
    EXPECT_NE(run.err.find("block reads of "), std::string::npos) << run.err;
}

TEST_F(Doctor, OverAGatewayItSweepsUnitsOnly) {
    const std::string address = StartSim({"--tcp", "0", "--unit", "12"});
    const ChildRun run = Cli({"doctor", "--port", address, "--timeout", "50"});
    EXPECT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(run.out.rfind("--unit 12 --timeout ", 0), 0u) << run.out;
    EXPECT_NE(run.err.find("found a drive: unit 12 (QX8)\n"), std::string::npos) << run.err;
}

// Nothing at the units asked, at any setting: the message, exit 1, nothing on stdout, and
// the run bounded by the settings and units it had to try.
TEST_F(Doctor, NoDriveEndsWithTheMessage) {
    const std::string port = StartSim({"--unit", "9"});
    const ChildRun run = Cli({"doctor", "--port", port, "--units", "1-2", "--timeout", "10"});
    EXPECT_EQ(run.exit, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("No drive found. Check the wiring, the drive's power and the port!\n"),
              std::string::npos)
        << run.err;
    // Every setting was tried, once: 5 rates, 6 frames each.
    EXPECT_NE(run.err.find("[30/30] trying 115200 8O2, units 1-2\n"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace torvane::testing
