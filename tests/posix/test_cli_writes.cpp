// torvane-cli's writes end to end against the simulator on a pseudo-terminal: write
// --changed-only writes exactly the registers that differ (and --dry-run none), and --block
// writes with function 16 or, on a drive that refuses them, one register a request; after
// either, a compare finds the drive equal to the file. Both programs run as children of the
// test, each ended by its pid, every wait bounded.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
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
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Six registers that follow one another in the large model's catalogue.
constexpr const char* kAddresses[] = {"1106", "1107", "1108", "1109", "110A", "110B"};

std::string File(const std::vector<std::string>& data) {
    std::string text;
    for (size_t i = 0; i < data.size(); ++i)
        text += std::string("ID:01,Addr:") + kAddresses[i] + ",Data:" + data[i] + ",x\r\n";
    return text;
}

// The lines of the simulator's journal that are writes.
std::vector<std::string> Writes(const std::string& journal) {
    std::vector<std::string> writes;
    std::istringstream in(journal);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("W ", 0) == 0) writes.push_back(line);
    return writes;
}

class CliWrites : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "torvane-writes-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override {
        StopSim();
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    // A simulator of the large model holding `values` in the six registers, with a journal;
    // its terminal is m_dir/tty once it is up.
    void StartSim(const std::vector<std::string>& values, std::vector<std::string> faults = {}) {
        StopSim();
        std::ofstream(m_dir / "values.csv", std::ios::binary) << File(values);
        fs::remove(m_dir / "journal.txt");
        std::vector<std::string> args = {std::string(TORVANE_BIN_DIR) + "/torvane-drivesim",
                                         "--model",
                                         "large",
                                         "--values",
                                         (m_dir / "values.csv").string(),
                                         "--journal",
                                         (m_dir / "journal.txt").string(),
                                         "--link",
                                         (m_dir / "tty").string(),
                                         "--max-seconds",
                                         "60"};
        args.insert(args.end(), faults.begin(), faults.end());
        m_sim = SpawnChild(args, m_dir / "sim.out", m_dir / "sim.err");
        ASSERT_GT(m_sim, 0);
        const auto deadline = Clock::now() + 10s;
        while (!fs::exists(m_dir / "tty") && Clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        ASSERT_TRUE(fs::exists(m_dir / "tty")) << "the simulator did not start";
    }
    void StopSim() {
        if (m_sim <= 0) return;
        ::kill(m_sim, SIGTERM);
        WaitChild(m_sim, 5s);
        m_sim = -1;
    }

    // torvane-cli in English against the simulator, on the file holding `data`.
    ChildRun Cli(std::vector<std::string> args) {
        args.insert(args.begin(), {std::string(TORVANE_BIN_DIR) + "/torvane-cli", "--lang", "en"});
        args.insert(args.end(),
                    {"--port", (m_dir / "tty").string(), (m_dir / "drive.csv").string()});
        ChildRun run;
        run.exit = WaitChild(SpawnChild(args, m_dir / "out", m_dir / "err"), 30s);
        run.out = Slurp(m_dir / "out");
        run.err = Slurp(m_dir / "err");
        return run;
    }
    // The journal once it holds `lines` lines (the simulator writes it in its own time).
    std::string Journal(size_t lines) {
        const auto deadline = Clock::now() + 5s;
        std::string text;
        do {
            text = Slurp(m_dir / "journal.txt");
            if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) break;
            std::this_thread::sleep_for(5ms);
        } while (Clock::now() < deadline);
        return text;
    }

    fs::path m_dir;
    pid_t m_sim = -1;
};

// The file holds what the drive should (values within the limits, so none is clamped); the
// drive differs in 1107 and 1108.
const std::vector<std::string> kWanted = {"0009", "0009", "0005", "0001", "0183", "0094"};
const std::vector<std::string> kDrive = {"0009", "0008", "0004", "0001", "0183", "0094"};

// The registers a compare-style listing names, in order.
std::vector<std::string> Listed(const std::string& out) {
    std::vector<std::string> listed;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("ADDR:", 0) == 0) listed.push_back(line.substr(5, 4));
    return listed;
}

TEST_F(CliWrites, ChangedOnlyWritesWhatDiffersAndDryRunNothing) {
    std::ofstream(m_dir / "drive.csv", std::ios::binary) << File(kWanted);
    for (bool block : {false, true}) {
        SCOPED_TRACE(block ? "--block 125" : "single registers");
        const std::vector<std::string> blocks =
            block ? std::vector<std::string>{"--block", "125"} : std::vector<std::string>{};
        StartSim(kDrive);
        std::vector<std::string> args = {"write", "--changed-only", "--dry-run"};
        args.insert(args.end(), blocks.begin(), blocks.end());
        const ChildRun dry = Cli(args);
        EXPECT_EQ(dry.exit, 0) << dry.err;
        EXPECT_EQ(Listed(dry.out), (std::vector<std::string>{"1107", "1108"})) << dry.out;
        EXPECT_NE(dry.out.find("\t0005\t0004\n"), std::string::npos) << dry.out;
        EXPECT_NE(dry.out.find("2 of 6 registers would be written"), std::string::npos);

        args = {"write", "--changed-only"};
        args.insert(args.end(), blocks.begin(), blocks.end());
        const ChildRun write = Cli(args);
        EXPECT_EQ(write.exit, 0) << write.err;
        EXPECT_NE(write.out.find("2 of 6 registers written"), std::string::npos) << write.out;
        const ChildRun compare = Cli({"compare"});
        EXPECT_EQ(compare.exit, 0) << compare.out;
        // Two reads of the six registers (the dry run's, the write's), the writes, the
        // compare's read: with block reads one request each, else six.
        const size_t reads = block ? 3 : 18;
        const std::vector<std::string> writes = Writes(Journal(reads + (block ? 1 : 2)));
        const std::vector<std::string> want =
            block ? std::vector<std::string>{"W 1107 2"}
                  : std::vector<std::string>{"W 1107 0009", "W 1108 0005"};
        EXPECT_EQ(writes, want);
    }
}

// A whole write with --block: one function 16 request; a drive that refuses it gets the same
// values one register a request, and the summary says so.
TEST_F(CliWrites, BlockWritesAndTheirFallBack) {
    std::ofstream(m_dir / "drive.csv", std::ios::binary) << File(kWanted);
    for (const char* policy : {"allow", "refuse"}) {
        SCOPED_TRACE(policy);
        StartSim(kDrive, {"--blocks", policy});
        const ChildRun write = Cli({"write", "--block", "125"});
        EXPECT_EQ(write.exit, 0) << write.err;
        const bool refused = std::string(policy) == "refuse";
        EXPECT_EQ(write.err.find("block writes refused") != std::string::npos, refused)
            << write.err;
        const std::vector<std::string> writes = Writes(Journal(refused ? 7 : 1));
        EXPECT_EQ(writes.size(), refused ? 7u : 1u);
        EXPECT_EQ(writes.front(), "W 1106 6");
        EXPECT_EQ(Cli({"compare"}).exit, 0);
    }
}

}  // namespace
}  // namespace torvane::testing
