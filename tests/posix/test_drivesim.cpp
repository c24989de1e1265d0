// The drive simulator seen from the serial port, as the tool will see it: answers, echoes,
// refusals, and each fault switch. The simulator runs as a child process of the test and
// is ended (by its pid) when the test ends.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/catalogue.h"
#include "comm_test_support.h"
#include "core/modbus_frame.h"
#include "sim/faults.h"

extern char** environ;

namespace torvane::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes WithCrc(Bytes frame) {
    const uint16_t crc = ModbusCrc16(frame.data(), static_cast<uint16_t>(frame.size()));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    return frame;
}
Bytes Read(uint16_t address, uint8_t unit = 1) {
    return WithCrc({unit, 0x04, uint8_t(address >> 8), uint8_t(address), 0x00, 0x01});
}
Bytes Write(uint16_t address, uint16_t value) {
    return WithCrc(
        {0x01, 0x06, uint8_t(address >> 8), uint8_t(address), uint8_t(value >> 8), uint8_t(value)});
}
Bytes ReadAnswer(uint16_t value, uint8_t unit = 1) {
    return WithCrc({unit, 0x04, 0x02, uint8_t(value >> 8), uint8_t(value)});
}
Bytes Refusal(uint8_t function, uint8_t code) { return WithCrc({0x01, function, code}); }

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A scratch folder for one test, removed with it.
struct ScratchDir {
    fs::path path;
    ScratchDir() {
        std::string pattern = (fs::temp_directory_path() / "torvane-sim-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
};

// One simulator run. The destructor stops it (SIGTERM, then SIGKILL) and reaps it, with
// every wait bounded; it only ever signals the pid it spawned.
class Sim {
  public:
    explicit Sim(std::vector<std::string> args) {
        args.insert(args.begin(), std::string(TORVANE_BIN_DIR) + "/torvane-drivesim");
        if (std::find(args.begin(), args.end(), "--max-seconds") == args.end())
            args.insert(args.end(), {"--max-seconds", "60"});
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);

        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        if (::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        m_stdout = out[0];
        if (m_pid > 0) m_ptyPath = ReadLine(5s);
    }
    ~Sim() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            if (!Reap(3s)) {
                ::kill(m_pid, SIGKILL);
                Reap(3s);
            }
        }
        if (m_stdout >= 0) ::close(m_stdout);
    }
    const std::string& PtyPath() const { return m_ptyPath; }
    pid_t Pid() const { return m_pid; }
    // Waits (bounded) for the simulator to end by itself; true with its exit status.
    bool Reap(Clock::duration limit, int* status = nullptr) {
        const auto deadline = Clock::now() + limit;
        int st = 0;
        do {
            if (::waitpid(m_pid, &st, WNOHANG) == m_pid) {
                m_pid = -1;
                if (status) *status = st;
                return true;
            }
            std::this_thread::sleep_for(5ms);
        } while (Clock::now() < deadline);
        return false;
    }

  private:
    std::string ReadLine(Clock::duration limit) {
        std::string line;
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            pollfd in{m_stdout, POLLIN, 0};
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (::poll(&in, 1, static_cast<int>(left.count())) <= 0) break;
            char c;
            if (::read(m_stdout, &c, 1) != 1) break;
            if (c == '\n') return line;
            line += c;
        }
        return {};
    }

    pid_t m_pid = -1;
    int m_stdout = -1;
    std::string m_ptyPath;
};

// The tool's side: a port on the simulator's terminal and the owner that takes chunks.
class DriveSimTest : public ::testing::Test {
  protected:
    // Starts the simulator with the starting values below (and a journal) plus `args`.
    void Start(std::vector<std::string> args = {}) {
        ASSERT_FALSE(scratch.path.empty());
        std::ofstream(values, std::ios::binary)
            << "ID:01,Addr:1100,Data:0100,label\r\n"
               "ID:01,Addr:1101,Data:-5\r\n"
               "ID:01,Addr:1633,Data:1A2B,a hex-form register\r\n"
               "ID:01,Addr:BEEF,Data:7,a register the catalogue lacks\r\n";
        args.insert(args.begin(), {"--values", values.string(), "--journal", journal.string()});
        sim = std::make_unique<Sim>(args);
        ASSERT_FALSE(sim->PtyPath().empty()) << "the simulator printed no terminal path";
        ASSERT_EQ(port.comm->OpenPortByName(sim->PtyPath()), 1) << port.comm->LastError();
    }
    // Sends a request and gathers what comes back: `want` bytes, or for want = 0
    // everything within `limit`.
    Received Ask(const Bytes& request, size_t want, Clock::duration limit = 3s) {
        port.comm->WriteCommBlock(request.data(), static_cast<uint32_t>(request.size()));
        return Collect(*port.comm, *port.pump, want, limit);
    }
    // The journal once it holds `lines` lines (bounded wait: it is written by another process).
    std::string JournalWith(size_t lines) {
        const auto deadline = Clock::now() + 3s;
        std::string text;
        do {
            text = ReadText(journal);
            if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) break;
            std::this_thread::sleep_for(5ms);
        } while (Clock::now() < deadline);
        return text;
    }

    ScratchDir scratch;
    fs::path values = scratch.path / "values.csv";
    fs::path journal = scratch.path / "journal.txt";
    std::unique_ptr<Sim> sim;
    Port port;  // closed before the simulator is stopped
};

TEST_F(DriveSimTest, ReadsAnswerWithTheValueAndACorrectCrc) {
    Start();
    struct Case {
        uint16_t address;
        uint16_t value;
    };
    const Case cases[] = {
        {0x1100, 100},     // decimal Data
        {0x1101, 0xFFFB},  // negative decimal Data
        {0x1633, 0x1A2B},  // a register whose Data is four hex digits
        {0xBEEF, 7},       // named by the file only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(Ask(Read(c.address), 7).bytes, ReadAnswer(c.value));
    }
    // The road of one read request, byte for byte.
    EXPECT_EQ(Read(0x1100), (Bytes{0x01, 0x04, 0x11, 0x00, 0x00, 0x01, 0x34, 0xF6}));
    EXPECT_EQ(ReadAnswer(100), (Bytes{0x01, 0x04, 0x02, 0x00, 0x64, 0xB8, 0xDB}));
}

TEST_F(DriveSimTest, EchoesAWriteKeepsTheValueAndJournalsBoth) {
    Start();
    EXPECT_EQ(Ask(Write(0x1100, 0x0123), 8).bytes, Write(0x1100, 0x0123));
    EXPECT_EQ(Ask(Read(0x1100), 7).bytes, ReadAnswer(0x0123));
    EXPECT_EQ(JournalWith(2), "W 1100 0123\nR 1100\n");
}

TEST_F(DriveSimTest, RefusesARegisterItDoesNotHave) {
    Start();
    EXPECT_EQ(Ask(Read(0x0000), 5).bytes, Refusal(0x84, sim::kUnknownRegisterCode));
    EXPECT_EQ(Ask(Write(0x0000, 1), 5).bytes, Refusal(0x86, sim::kUnknownRegisterCode));
}

TEST_F(DriveSimTest, StaysQuietOnDamagedOrForeignFramesAndRecovers) {
    Start();
    Bytes damaged = Read(0x1100);
    damaged[7] ^= 0x01;
    EXPECT_TRUE(Ask(damaged, 0, 200ms).bytes.empty());
    EXPECT_TRUE(Ask(Read(0x1100, 2), 0, 200ms).bytes.empty());
    // Half a frame, then silence: the next request is framed on its own.
    const Bytes whole = Read(0x1100);
    const Bytes half(whole.begin(), whole.begin() + 4);
    EXPECT_TRUE(Ask(half, 0, 2 * std::chrono::milliseconds(sim::kFrameGapMs)).bytes.empty());
    EXPECT_EQ(Ask(Read(0x1100), 7).bytes, ReadAnswer(100));
    EXPECT_EQ(JournalWith(3), "? 01041100000134F7\n? 02041100000134C5\nR 1100\n");
}

// Each fault switch, by what the tool receives for one read of register 0x1100.
TEST_F(DriveSimTest, FaultSwitchesChangeWhatArrives) {
    struct Case {
        std::vector<std::string> args;
        Bytes expected;
        std::chrono::milliseconds notBefore{0};  // lower bound only: the fault's delay
        size_t minChunks = 1;
        bool lost = false;
    };
    const Bytes answer = ReadAnswer(100);
    Bytes badCrc = answer;
    badCrc.back() ^= 0xFF;
    Bytes stray = answer;
    for (int i = 0; i < 3; ++i) stray.push_back(sim::StrayByte(i));
    const Case cases[] = {
        {{sim::kLatency, "300"}, answer, 300ms},
        // 18.5 characters of 10 bits at 1200 baud.
        {{sim::kBaud, "1200"}, answer, 154ms},
        {{sim::kSplit, "1,1,1,1,1,1"}, answer, 0ms, 2},
        {{sim::kSilent, "10ff,1100-1101"}, {}, 0ms, 0},
        {{sim::kBadCrc, "all"}, badCrc},
        {{sim::kException, "1100"}, Refusal(0x84, sim::kFaultExceptionCode)},
        {{sim::kStray, "3"}, stray},
        {{sim::kWrongUnit, "1100"}, ReadAnswer(100, sim::kWrongUnitId)},
        {{sim::kUnplugAfter, "1"}, answer, 0ms, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        port.comm->CloseConnection();
        fs::remove(journal);
        Start(c.args);
        const auto start = Clock::now();
        // Wait for what is expected, then a little longer to catch anything extra.
        Received got = Ask(Read(0x1100), c.expected.size(), c.expected.empty() ? 300ms : 3s);
        const auto took = Clock::now() - start;
        if (!got.lost) {
            const Received extra =
                Collect(*port.comm, *port.pump, c.lost ? 1 : 0, c.lost ? 2s : 100ms);
            got.bytes.insert(got.bytes.end(), extra.bytes.begin(), extra.bytes.end());
            got.lost = extra.lost;
        }
        EXPECT_EQ(got.bytes, c.expected);
        EXPECT_GE(took, c.notBefore);
        EXPECT_GE(got.chunks.size(), c.minChunks);
        EXPECT_EQ(got.lost, c.lost);
        EXPECT_EQ(JournalWith(1), "R 1100\n") << "the drive must have heard the request";
        if (c.lost) {
            int status = -1;
            EXPECT_TRUE(sim->Reap(2s, &status));
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
    }
    // The silent switch silences only the registers it names.
    port.comm->CloseConnection();
    Start({sim::kSilent, "1101"});
    EXPECT_EQ(Ask(Read(0x1100), 7).bytes, ReadAnswer(100));
}

TEST(DriveSimFiles, DumpListsEveryRegisterOfTheModelInOrder) {
    ScratchDir scratch;
    ASSERT_FALSE(scratch.path.empty());
    struct Case {
        const char* model;
        const uint16_t* addresses;
        int count;
    };
    const Case cases[] = {
        {"large", kLargeCatalogueAddresses, kLargeCatalogueLines},
        {"small", kSmallCatalogueAddresses, kSmallCatalogueLines},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const fs::path dump = scratch.path / (std::string(c.model) + ".csv");
        Sim run({"--model", c.model, "--dump", dump.string(), "--dump-only"});
        int status = -1;
        ASSERT_TRUE(run.Reap(5s, &status));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        std::string expected;
        char line[40];
        for (int i = 0; i < c.count; ++i) {
            std::snprintf(line, sizeof line, "ID:01,Addr:%04X,Data:0000\r\n", c.addresses[i]);
            expected += line;
        }
        EXPECT_EQ(ReadText(dump), expected);
    }
}

TEST(DriveSimFiles, LinkNamesTheTerminalUntilStopped) {
    ScratchDir scratch;
    ASSERT_FALSE(scratch.path.empty());
    const fs::path link = scratch.path / "ttyDRIVE";
    Sim run({"--link", link.string()});
    ASSERT_FALSE(run.PtyPath().empty());
    EXPECT_EQ(fs::read_symlink(link).string(), run.PtyPath());
    ASSERT_EQ(::kill(run.Pid(), SIGTERM), 0);
    int status = -1;
    ASSERT_TRUE(run.Reap(3s, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(link)));
}

}  // namespace
}  // namespace torvane::testing
