// The drive simulator seen from the serial port and from TCP, as the tool will see it:
// answers, echoes, refusals, framing, several units, gateways, and each fault switch. The
// simulator runs as a child process of the test and is ended (by its pid) when the test
// ends.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/catalogue.h"
#include "comm_test_support.h"
#include "core/rtu.h"
#include "serial/reader_posix.h"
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
Bytes Read(uint16_t address, uint8_t unit = 1, uint16_t count = 1) {
    return WithCrc(
        {unit, 0x04, uint8_t(address >> 8), uint8_t(address), uint8_t(count >> 8), uint8_t(count)});
}
Bytes Write(uint16_t address, uint16_t value, uint8_t unit = 1) {
    return WithCrc(
        {unit, 0x06, uint8_t(address >> 8), uint8_t(address), uint8_t(value >> 8), uint8_t(value)});
}
// Function 16: `values` into the registers from `address` on.
Bytes WriteBlock(uint16_t address, const std::vector<uint16_t>& values) {
    Bytes f = {1,
               0x10,
               static_cast<uint8_t>(address >> 8),
               static_cast<uint8_t>(address),
               0,
               static_cast<uint8_t>(values.size()),
               static_cast<uint8_t>(2 * values.size())};
    for (uint16_t v : values) f.insert(f.end(), {static_cast<uint8_t>(v >> 8), uint8_t(v)});
    return WithCrc(f);
}
Bytes ReadAnswer(uint16_t value, uint8_t unit = 1) {
    return WithCrc({unit, 0x04, 0x02, uint8_t(value >> 8), uint8_t(value)});
}
Bytes BlockAnswer(const std::vector<uint16_t>& values, uint8_t unit = 1) {
    Bytes frame = {unit, 0x04, uint8_t(2 * values.size())};
    for (uint16_t v : values) frame.insert(frame.end(), {uint8_t(v >> 8), uint8_t(v)});
    return WithCrc(frame);
}
Bytes Refusal(uint8_t function, uint8_t code, uint8_t unit = 1) {
    return WithCrc({unit, function, code});
}
bool CrcHolds(const Bytes& frame) {
    return frame.size() > 2 && WithCrc(Bytes(frame.begin(), frame.end() - 2)) == frame;
}
Bytes Join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
std::string Hex(const Bytes& bytes) {
    std::string text;
    char digits[3];
    for (uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", b);
        text += digits;
    }
    return text;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A --timing file's stamps by kind (Q, A, W), in the order written.
std::map<char, std::vector<long long>> StampsIn(const std::string& text) {
    std::map<char, std::vector<long long>> stamps;
    std::istringstream lines(text);
    char what = 0;
    for (long long ns = 0; lines >> what >> ns;) stamps[what].push_back(ns);
    return stamps;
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
        m_stdout.Reset(out[0]);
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
    }
    // The first line it printed: the terminal's path, or its TCP address.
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
            pollfd in{m_stdout.Get(), POLLIN, 0};
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (::poll(&in, 1, static_cast<int>(left.count())) <= 0) break;
            char c;
            if (::read(m_stdout.Get(), &c, 1) != 1) break;
            if (c == '\n') return line;
            line += c;
        }
        return {};
    }

    pid_t m_pid = -1;
    UniqueFd m_stdout;
    std::string m_ptyPath;
};

// A TCP connection to the simulator on 127.0.0.1, every wait bounded.
class TcpLink {
  public:
    // address: tcp://127.0.0.1:PORT or rtu+tcp://127.0.0.1:PORT, as the simulator prints it.
    explicit TcpLink(const std::string& address) {
        const size_t colon = address.rfind(':');
        if (colon == std::string::npos) return;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(std::atoi(address.c_str() + colon + 1)));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_fd.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (m_fd && ::connect(m_fd.Get(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
            m_fd.Reset();
    }
    bool Connected() const { return static_cast<bool>(m_fd); }
    void Send(const Bytes& bytes) {
        ASSERT_EQ(::send(m_fd.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    struct Got {
        Bytes bytes;
        bool closed = false;  // the simulator closed the connection
    };
    // Reads until `want` bytes have come, the other end closes or `limit` passes; with
    // want = 0 it listens for the whole of `limit`.
    Got Receive(size_t want, Clock::duration limit) {
        Got got;
        const auto deadline = Clock::now() + limit;
        while ((want == 0 || got.bytes.size() < want) && Clock::now() < deadline) {
            pollfd in{m_fd.Get(), POLLIN, 0};
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (::poll(&in, 1, static_cast<int>(left.count())) <= 0) break;
            uint8_t buffer[512];
            const ssize_t n = ::recv(m_fd.Get(), buffer, sizeof buffer, 0);
            if (n <= 0) {
                got.closed = true;
                break;
            }
            got.bytes.insert(got.bytes.end(), buffer, buffer + n);
        }
        return got;
    }

  private:
    UniqueFd m_fd;
};

// A Modbus TCP frame: transaction id, protocol 0, length, unit, then the PDU.
Bytes Mbap(uint16_t transaction, uint8_t unit, const Bytes& pdu) {
    Bytes frame = {uint8_t(transaction >> 8),      uint8_t(transaction),    0,   0,
                   uint8_t((pdu.size() + 1) >> 8), uint8_t(pdu.size() + 1), unit};
    return Join(frame, pdu);
}

// The tool's side: a port on the simulator's terminal and the owner that takes chunks.
class DriveSimTest : public ::testing::Test {
  protected:
    // Starts the simulator with the starting values below (and a journal) plus `args`.
    void Start(std::vector<std::string> args = {}) {
        StartWithoutPort(std::move(args));
        ASSERT_TRUE(Opened(port.comm->OpenPortByName(sim->PtyPath())));
    }
    // The same, for a simulator that listens on TCP: no serial port is opened.
    void StartWithoutPort(std::vector<std::string> args) {
        ASSERT_FALSE(scratch.path.empty());
        std::ofstream(values, std::ios::binary)
            << "ID:01,Addr:1100,Data:0100,label\r\n"
               "ID:01,Addr:1101,Data:-5\r\n"
               "ID:01,Addr:1633,Data:1A2B,a hex-form register\r\n"
               "ID:01,Addr:BEEF,Data:7,a register the catalogue lacks\r\n";
        args.insert(args.begin(), {"--values", values.string(), "--journal", journal.string()});
        sim = std::make_unique<Sim>(args);
        ASSERT_FALSE(sim->PtyPath().empty()) << "the simulator printed no terminal path";
    }
    // A fresh simulator (and journal) with other switches, for one row of a table.
    void Restart(std::vector<std::string> args = {}) {
        port.comm->CloseConnection();
        fs::remove(journal);
        Start(std::move(args));
    }
    // Stops the simulator as SIGTERM does and waits (bounded) until it has gone.
    void Stop() {
        ASSERT_EQ(::kill(sim->Pid(), SIGTERM), 0);
        int status = -1;
        ASSERT_TRUE(sim->Reap(3s, &status));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Sends a request and gathers what comes back: `want` bytes, or for want = 0
    // everything within `limit`.
    Received Ask(const Bytes& request, size_t want, Clock::duration limit = 3s) {
        port.comm->WriteCommBlock(request.data(), static_cast<uint32_t>(request.size()));
        return Collect(*port.comm, *port.pump, want, limit);
    }
    // The journal once it holds `lines` lines (bounded wait: it is written by another process).
    std::string JournalWith(size_t lines) { return FileWith(journal, lines); }
    static std::string FileWith(const fs::path& path, size_t lines) {
        const auto deadline = Clock::now() + 3s;
        std::string text;
        do {
            text = ReadText(path);
            if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) break;
            std::this_thread::sleep_for(5ms);
        } while (Clock::now() < deadline);
        return text;
    }
    // Sends a request on its own: once the simulator has journalled it, so the next bytes
    // cannot be taken for part of it however late the test gets to send them.
    void SendAlone(const Bytes& request, size_t journalLines) {
        port.comm->WriteCommBlock(request.data(), static_cast<uint32_t>(request.size()));
        JournalWith(journalLines);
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
    // Half a frame, then silence: the simulator drops it once the silence has lasted, and
    // the next request is framed on its own. The test waits for the drop to be journalled,
    // not for a time, so a slow machine cannot glue the two together.
    const Bytes whole = Read(0x1100);
    SendAlone(Bytes(whole.begin(), whole.begin() + 4), 3);
    EXPECT_EQ(Ask(Read(0x1100), 7).bytes, ReadAnswer(100));
    EXPECT_EQ(JournalWith(4), "? 01041100000134F7\n? 02041100000134C5\n? 01041100\nR 1100\n");
}

// A frame ends at silence, not after eight bytes: two requests sent without a pause are
// one damaged frame, as on a real line; so is a request with a byte too many.
TEST_F(DriveSimTest, FramesEndAtSilenceNotAtALength) {
    Start();
    EXPECT_TRUE(Ask(Join(Read(0x1100), Read(0x1101)), 0, 300ms).bytes.empty());
    Bytes longer = Read(0x1100);
    longer.insert(longer.begin() + 6, 0x00);
    longer = WithCrc(Bytes(longer.begin(), longer.end() - 2));  // a sound CRC over 9 bytes
    EXPECT_TRUE(Ask(longer, 0, 300ms).bytes.empty());
    EXPECT_EQ(Ask(Read(0x1101), 7).bytes, ReadAnswer(0xFFFB));
    EXPECT_EQ(JournalWith(3),
              "? " + Hex(Join(Read(0x1100), Read(0x1101))) + "\n? " + Hex(longer) + "\nR 1101\n");
}

// What each function and count gets, in the order the standard checks them: the count
// (03) before the address (02); every function but 4 and 6 is refused with 01.
TEST_F(DriveSimTest, AnswersAsModbusSays) {
    Start();
    struct Case {
        const char* what;
        Bytes request;
        Bytes expected;  // empty: no answer
        std::string journal;
    };
    const Bytes write16 = WithCrc({1, 0x10, 0x11, 0x00, 0x00, 0x01, 0x02, 0x00, 0x07});
    const Bytes short16 = WithCrc({1, 0x10, 0x11, 0x00, 0x00, 0x01, 0x04, 0x00, 0x07});
    const Bytes identify = WithCrc({1, 0x2B, 0x0E, 0x01, 0x00});
    const Case cases[] = {
        {"two registers", Read(0x1100, 1, 2), BlockAnswer({100, 0xFFFB}), "R 1100 2"},
        {"count 0", Read(0x1100, 1, 0), Refusal(0x84, 0x03), "R 1100 0"},
        {"count 126, unknown address", Read(0x0000, 1, 126), Refusal(0x84, 0x03), "R 0000 126"},
        {"one register missing", Read(0xBEEE, 1, 2), Refusal(0x84, 0x02), "R BEEE 2"},
        {"count 125 past the last", Read(0xBEEF, 1, 125), Refusal(0x84, 0x02), "R BEEF 125"},
        {"past address FFFF", Read(0xFFFF, 1, 2), Refusal(0x84, 0x02), "R FFFF 2"},
        {"function 3", WithCrc({1, 3, 0x11, 0x00, 0, 1}), Refusal(0x83, 0x01), ""},
        {"function 16", write16, WithCrc({1, 0x10, 0x11, 0x00, 0x00, 0x01}), "W 1100 1"},
        {"function 43", identify, Refusal(0xAB, 0x01), ""},
        {"function 16, byte count wrong", short16, {}, ""},
    };
    size_t lines = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Ask(c.request, c.expected.size(), c.expected.empty() ? 300ms : 3s).bytes,
                  c.expected);
        const std::string text = JournalWith(++lines);
        const std::string last = text.substr(text.rfind('\n', text.size() - 2) + 1);
        EXPECT_EQ(last, (c.journal.empty() ? "? " + Hex(c.request) : c.journal) + "\n");
    }
    // The function 16 write was done, the one whose byte count is wrong was not.
    EXPECT_EQ(Ask(Read(0x1100), 7).bytes, ReadAnswer(7));
}

// A broadcast write (unit 0) is done, and nobody answers it.
TEST_F(DriveSimTest, BroadcastWritesAreDoneWithoutAnAnswer) {
    Start();
    EXPECT_TRUE(Ask(Write(0x1100, 0x0123, 0), 0, 300ms).bytes.empty());
    EXPECT_EQ(Ask(Read(0x1100), 7).bytes, ReadAnswer(0x0123));
    // A broadcast read means nothing.
    EXPECT_TRUE(Ask(Read(0x1100, 0), 0, 300ms).bytes.empty());
    EXPECT_EQ(JournalWith(3), "B 1100 0123\nR 1100\n? " + Hex(Read(0x1100, 0)) + "\n");
}

// --blocks: a read of more than one register answered, refused or ignored; a read of one
// register is answered whatever it says.
TEST_F(DriveSimTest, BlockReadsFollowTheirSwitch) {
    struct Case {
        const char* policy;
        Bytes expected;
    };
    const Case cases[] = {
        {"allow", BlockAnswer({100, 0xFFFB})},
        {"refuse", Refusal(0x84, sim::kBlockRefusalCode)},
        {"ignore", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.policy);
        Restart({sim::kBlocks, c.policy});
        EXPECT_EQ(Ask(Read(0x1100, 1, 2), c.expected.size(), c.expected.empty() ? 300ms : 3s).bytes,
                  c.expected);
        EXPECT_EQ(Ask(Read(0x1101), 7).bytes, ReadAnswer(0xFFFB));
        EXPECT_EQ(JournalWith(2), "R 1100 2\nR 1101\n");
    }
}

// Function 16 is a block too: answered with its address and quantity echoed, refused or not
// answered as --blocks says; a write of one register always goes, and a quantity its values
// do not fill is refused.
TEST_F(DriveSimTest, BlockWritesFollowTheSameSwitch) {
    const Bytes echo = WithCrc({1, 0x10, 0x11, 0x00, 0x00, 0x02});
    struct Case {
        const char* policy;
        Bytes expected;
        uint16_t after;  // 0x1100 read afterwards
    };
    const Case cases[] = {
        {"allow", echo, 0x0007},
        {"refuse", Refusal(0x90, sim::kBlockRefusalCode), 100},
        {"ignore", {}, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.policy);
        Restart({sim::kBlocks, c.policy});
        EXPECT_EQ(
            Ask(WriteBlock(0x1100, {7, 8}), c.expected.size(), c.expected.empty() ? 300ms : 3s)
                .bytes,
            c.expected);
        EXPECT_EQ(Ask(Read(0x1100), 7).bytes, ReadAnswer(c.after));
        EXPECT_EQ(Ask(WriteBlock(0x1101, {9}), 8).bytes, WithCrc({1, 0x10, 0x11, 0x01, 0, 1}));
        EXPECT_EQ(Ask(Read(0x1101), 7).bytes, ReadAnswer(9));
        EXPECT_EQ(JournalWith(4), "W 1100 2\nR 1100\nW 1101 1\nR 1101\n");
    }
    Restart();
    // Two registers, one value: refused.
    EXPECT_EQ(Ask(WithCrc({1, 0x10, 0x11, 0x00, 0x00, 0x02, 0x02, 0, 7}), 5).bytes,
              Refusal(0x90, 0x03));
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
        {{sim::kAnswerAfter, "300"}, answer, 300ms},
        {{sim::kEcho}, Join(Read(0x1100), answer)},
        // 18.5 characters of 10 bits at 1200 baud.
        {{sim::kBaud, "1200"}, answer, 154ms},
        {{sim::kSplit, "1,1,1,1,1,1"}, answer, 0ms, 2},
        {{sim::kSilent, "10ff,1100-1101"}, {}, 0ms, 0},
        {{sim::kBadCrc, "all"}, badCrc},
        {{sim::kException, "1100"}, Refusal(0x84, sim::kFaultExceptionCode)},
        {{sim::kStray, "3"}, stray},
        {{sim::kWrongUnit, "1100"}, ReadAnswer(100, sim::kWrongUnitId)},
        {{sim::kUnplugAfter, "1"}, answer, 0ms, 1, true},
        {{sim::kDrop, "100"}, {}, 0ms, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        Restart(c.args);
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
    Restart({sim::kSilent, "1101"});
    EXPECT_EQ(Ask(Read(0x1100), 7).bytes, ReadAnswer(100));
}

TEST_F(DriveSimTest, AnswersAsItsUnitAndOnlyToIt) {
    struct Case {
        std::vector<std::string> args;
        Bytes request;
        Bytes expected;
        const char* journalLine;
    };
    const uint8_t wrong = sim::WrongUnitFor(2);
    ASSERT_NE(wrong, 2);
    const Case cases[] = {
        {{sim::kUnit, "5"}, Read(0x1100, 5), ReadAnswer(100, 5), "R 1100\n"},
        {{sim::kUnit, "5"}, Write(0x1100, 7, 5), Write(0x1100, 7, 5), "W 1100 0007\n"},
        {{sim::kUnit, "5"},
         Read(0x0000, 5),
         Refusal(0x84, sim::kUnknownRegisterCode, 5),
         "R 0000\n"},
        {{sim::kUnit, "5"}, Read(0x1100, 1), {}, "? 01041100000134F6\n"},
        // --wrong-unit must not fall on the simulator's own unit.
        {{sim::kUnit, "2", sim::kWrongUnit, "1100"},
         Read(0x1100, 2),
         ReadAnswer(100, wrong),
         "R 1100\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args) + " " + ::testing::PrintToString(c.request));
        Restart(c.args);
        EXPECT_EQ(Ask(c.request, c.expected.size(), c.expected.empty() ? 300ms : 3s).bytes,
                  c.expected);
        EXPECT_EQ(JournalWith(1), c.journalLine);
    }
}

// --answer-after: every request, duplicates included, is answered MS after it came, each
// on its own schedule. Told apart from one-after-the-other by the simulator's own stamps:
// queued answers leave close together, serial ones at least MS apart.
TEST_F(DriveSimTest, AnswerAfterKeepsEachRequestsOwnSchedule) {
    const fs::path timing = scratch.path / "timing.txt";
    constexpr auto kAfter = 1500ms;
    Start({sim::kAnswerAfter, std::to_string(kAfter.count()), "--timing", timing.string()});
    SendAlone(Read(0x1100), 1);
    SendAlone(Read(0x1100), 2);  // the same request again, as a retry sends it
    EXPECT_EQ(Collect(*port.comm, *port.pump, 14, 3 * kAfter).bytes,
              Join(ReadAnswer(100), ReadAnswer(100)));
    std::map<char, std::vector<long long>> stamps = StampsIn(FileWith(timing, 4));
    ASSERT_EQ(stamps['Q'].size(), 2u);
    ASSERT_EQ(stamps['A'].size(), 2u);
    const long long after = std::chrono::nanoseconds(kAfter).count();
    EXPECT_GE(stamps['A'][0] - stamps['Q'][0], after);
    EXPECT_GE(stamps['A'][1] - stamps['Q'][1], after);
    EXPECT_LT(stamps['A'][1] - stamps['A'][0], after);
}

// --latency with a list or a rise: every framed request, a retry included, takes its time
// from its place in the sequence, and the answers leave in request order, so a slow first
// answer holds back the quicker ones behind it. The simulator's own stamps show the time
// each request was given, and each answer written no sooner than its request plus that.
TEST_F(DriveSimTest, PerRequestLatenciesAnswerRetriesLateAndInOrder) {
    const fs::path timing = scratch.path / "timing.txt";
    struct Case {
        const char* latency;
        long long waitMs[3];
    };
    const Case cases[] = {
        // The retry, sent while the first answer is still due, and the next request wait
        // for it.
        {"800,0", {800, 0, 0}},
        // The retry counts as a request: the third one is the first after the rise.
        {"rise:0:600:2", {0, 0, 600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.latency);
        fs::remove(timing);
        Restart({sim::kLatency, c.latency, "--timing", timing.string()});
        SendAlone(Read(0x1100), 1);
        SendAlone(Read(0x1100), 2);
        SendAlone(Read(0x1101), 3);
        EXPECT_EQ(Collect(*port.comm, *port.pump, 21, 5s).bytes,
                  Join(Join(ReadAnswer(100), ReadAnswer(100)), ReadAnswer(0xFFFB)));
        EXPECT_EQ(JournalWith(3), "R 1100\nR 1100\nR 1101\n");
        const auto stamps = StampsIn(FileWith(timing, 9));
        const std::vector<long long>&q = stamps.at('Q'), &a = stamps.at('A'), &w = stamps.at('W');
        ASSERT_EQ(q.size(), 3u);
        ASSERT_EQ(a.size(), 3u);
        ASSERT_EQ(w.size(), 3u);
        for (size_t k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(w[k], c.waitMs[k] * 1000000);
            EXPECT_GE(a[k] - q[k], w[k]);
        }
    }
}

// --latency jitter: the times drawn follow the seed alone, each within the range; each
// answer is written no sooner than its time, in request order. Compared by the times the
// simulator says it gave, not by how long anything took.
TEST_F(DriveSimTest, JitterRepeatsWithTheSeed) {
    const fs::path timing = scratch.path / "timing.txt";
    struct Request {
        uint16_t address, value;
    };
    const Request requests[] = {{0x1100, 100}, {0x1101, 0xFFFB}, {0x1633, 0x1A2B},
                                {0xBEEF, 7},   {0x1100, 100},    {0x1633, 0x1A2B}};
    constexpr size_t kCount = std::size(requests);
    const auto run = [&](const char* seed) {
        SCOPED_TRACE(seed);
        fs::remove(timing);
        Restart({sim::kLatency, "jitter:0:250", sim::kSeed, seed, "--timing", timing.string()});
        Bytes expected;
        for (size_t k = 0; k < kCount; ++k) {
            SendAlone(Read(requests[k].address), k + 1);
            expected = Join(expected, ReadAnswer(requests[k].value));
        }
        EXPECT_EQ(Collect(*port.comm, *port.pump, expected.size(), 5s).bytes, expected);
        const auto stamps = StampsIn(FileWith(timing, 3 * kCount));
        const std::vector<long long>&q = stamps.at('Q'), &a = stamps.at('A'), &w = stamps.at('W');
        EXPECT_EQ(q.size(), kCount);
        EXPECT_EQ(a.size(), kCount);
        EXPECT_EQ(w.size(), kCount);
        for (size_t k = 0; k < std::min({q.size(), a.size(), w.size()}); ++k) {
            EXPECT_GE(w[k], 0);
            EXPECT_LE(w[k], 250'000'000);
            EXPECT_GE(a[k] - q[k], w[k]);
        }
        return w;
    };
    const std::vector<long long> first = run("7");
    EXPECT_EQ(run("7"), first);
    EXPECT_NE(run("8"), first);
    EXPECT_NE(std::set<long long>(first.begin(), first.end()).size(), 1u) << "drawn, not fixed";
}

// --twice: every answer comes twice, byte for byte, and nothing more; --stray-after: the
// garbage comes after the answer, and an answer due meanwhile waits for both.
TEST_F(DriveSimTest, AnswersSentTwiceAndStrayBytesAfterThem) {
    const Bytes first = ReadAnswer(100), second = ReadAnswer(0xFFFB);
    const Bytes stray = {sim::StrayByte(0), sim::StrayByte(1)};
    struct Case {
        std::vector<std::string> args;
        std::vector<Bytes> expected;
    };
    const Case cases[] = {
        {{sim::kTwice, "300"}, {first, first, second, second}},
        {{sim::kStray, "2", sim::kStrayAfter, "300"}, {first, stray, second, stray}},
        {{sim::kTwice, "200", sim::kStray, "2", sim::kStrayAfter, "100"},
         {first, stray, first, stray, second, stray, second, stray}},
        {{sim::kTwice, "100", sim::kSplit, "2"}, {first, first, second, second}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        Restart(c.args);
        // The second request comes while the first one's copy or stray bytes are still due.
        SendAlone(Read(0x1100), 1);
        SendAlone(Read(0x1101), 2);
        Bytes expected;
        for (const Bytes& part : c.expected) expected = Join(expected, part);
        EXPECT_EQ(Collect(*port.comm, *port.pump, expected.size(), 5s).bytes, expected);
        EXPECT_TRUE(Collect(*port.comm, *port.pump, 0, 400ms).bytes.empty()) << "nothing more";
        EXPECT_EQ(JournalWith(2), "R 1100\nR 1101\n");
    }
}

// --gateway: a sound request for a unit it lacks gets exception 0B, as a gateway answers
// for a drive behind it that stayed silent, over Modbus TCP and RTU over TCP alike. Its
// own units answer, a broadcast is done and not answered, a damaged frame gets nothing.
TEST_F(DriveSimTest, GatewayAnswersForAnAbsentUnit) {
    StartWithoutPort({sim::kTcp, "0", sim::kUnits, "1,2", sim::kGateway});
    {
        TcpLink link(sim->PtyPath());
        ASSERT_TRUE(link.Connected());
        struct Case {
            Bytes request, expected;
        };
        const Case cases[] = {
            {Mbap(1, 3, {4, 0x11, 0x00, 0, 1}), Mbap(1, 3, {0x84, sim::kGatewayNoAnswerCode})},
            {Mbap(2, 2, {4, 0x11, 0x00, 0, 1}), Mbap(2, 2, {4, 2, 0, 100})},
            {Mbap(3, 247, {6, 0x11, 0x00, 0, 5}), Mbap(3, 247, {0x86, sim::kGatewayNoAnswerCode})},
            {Mbap(4, 0, {6, 0x11, 0x01, 0, 5}), {}},
            {Mbap(5, 1, {4, 0x11, 0x01, 0, 1}), Mbap(5, 1, {4, 2, 0, 5})},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::PrintToString(c.request));
            link.Send(c.request);
            EXPECT_EQ(link.Receive(c.expected.size(), c.expected.empty() ? 300ms : 3s).bytes,
                      c.expected);
        }
        EXPECT_EQ(JournalWith(5), "? " + Hex(cases[0].request) + "\n2: R 1100\n? " +
                                      Hex(cases[2].request) + "\nB 1101 0005\n1: R 1101\n");
    }

    fs::remove(journal);
    StartWithoutPort({sim::kRtuTcp, "0", sim::kGateway});
    TcpLink link(sim->PtyPath());
    ASSERT_TRUE(link.Connected());
    Bytes damaged = Read(0x1100, 3);
    damaged.back() ^= 0x01;
    struct Case {
        Bytes request, expected;
    };
    const Case cases[] = {
        {Read(0x1100, 3), Refusal(0x84, sim::kGatewayNoAnswerCode, 3)},
        {damaged, {}},
        {Read(0x1100, 1), ReadAnswer(100, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.request));
        link.Send(c.request);
        EXPECT_EQ(link.Receive(c.expected.size(), c.expected.empty() ? 300ms : 3s).bytes,
                  c.expected);
    }
    EXPECT_EQ(JournalWith(3), "? " + Hex(Read(0x1100, 3)) + "\n? " + Hex(damaged) + "\nR 1100\n");
}

// Over Modbus TCP the unit may be 0 to 255, as servers reached by their address often are
// (255 or 0); unit 0 is then the simulator's own, not a broadcast.
TEST_F(DriveSimTest, ModbusTcpAnswersAsUnit255OrUnit0) {
    struct Case {
        const char* unit;
        Bytes request, expected;
        std::string journal;
    };
    const Bytes read = {4, 0x11, 0x00, 0, 1}, write = {6, 0x11, 0x00, 0, 5};
    const Case cases[] = {
        {"255", Mbap(1, 255, read), Mbap(1, 255, {4, 2, 0, 100}), "R 1100\n"},
        {"255", Mbap(2, 1, read), {}, "? " + Hex(Mbap(2, 1, read)) + "\n"},
        {"0", Mbap(3, 0, read), Mbap(3, 0, {4, 2, 0, 100}), "R 1100\n"},
        {"0", Mbap(4, 0, write), Mbap(4, 0, write), "W 1100 0005\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.unit) + " " + ::testing::PrintToString(c.request));
        fs::remove(journal);
        StartWithoutPort({sim::kTcp, "0", sim::kUnit, c.unit});
        TcpLink link(sim->PtyPath());
        ASSERT_TRUE(link.Connected());
        link.Send(c.request);
        EXPECT_EQ(link.Receive(c.expected.size(), c.expected.empty() ? 300ms : 3s).bytes,
                  c.expected);
        EXPECT_EQ(JournalWith(1), c.journal);
    }
}

// --units: each unit answers for itself from its own registers and model; a broadcast
// reaches them all; --dump-at-exit writes one file per unit.
TEST_F(DriveSimTest, SeveralUnitsEachKeepTheirOwnRegisters) {
    const fs::path dump = scratch.path / "registers.txt";
    Start({sim::kUnits, "1:large,3:small,7", sim::kDumpAtExit, dump.string()});
    const std::set<uint16_t> small(kSmallCatalogueAddresses,
                                   kSmallCatalogueAddresses + kSmallCatalogueLines);
    uint16_t largeOnly = 0;
    for (uint16_t a : kLargeCatalogueAddresses)
        if (!small.count(a) && a != 0x1100 && a != 0x1101) largeOnly = a;
    ASSERT_NE(largeOnly, 0);

    struct Case {
        Bytes request;
        Bytes expected;
    };
    const Case cases[] = {
        {Read(0x1100, 1), ReadAnswer(100, 1)},
        {Read(0x1100, 3), ReadAnswer(100, 3)},
        {Read(0x1100, 7), ReadAnswer(100, 7)},
        {Read(0x1100, 2), {}},
        {Write(0x1100, 0x0123, 3), Write(0x1100, 0x0123, 3)},
        {Read(0x1100, 1), ReadAnswer(100, 1)},
        {Read(0x1100, 3), ReadAnswer(0x0123, 3)},
        {Read(largeOnly, 3), Refusal(0x84, sim::kUnknownRegisterCode, 3)},
        {Write(0x1101, 0x0042, 0), {}},
        {Read(0x1101, 1, 1), ReadAnswer(0x0042, 1)},
        {Read(0x1101, 7), ReadAnswer(0x0042, 7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.request));
        EXPECT_EQ(Ask(c.request, c.expected.size(), c.expected.empty() ? 300ms : 3s).bytes,
                  c.expected);
    }
    char largeOnlyLine[16];
    std::snprintf(largeOnlyLine, sizeof largeOnlyLine, "3: R %04X\n", largeOnly);
    EXPECT_EQ(JournalWith(11), "1: R 1100\n3: R 1100\n7: R 1100\n? " + Hex(Read(0x1100, 2)) +
                                   "\n3: W 1100 0123\n1: R 1100\n3: R 1100\n" + largeOnlyLine +
                                   "B 1101 0042\n1: R 1101\n7: R 1101\n");
    Stop();
    EXPECT_FALSE(fs::exists(dump));
    // "\nXXXX " starts the line of the register only the large model has.
    const std::string largeOnlyKey = "\n" + std::string(largeOnlyLine + 5, 4) + " ";
    const std::string unit3 = "\n" + ReadText(sim::DumpFileOfUnit(dump.string(), 3));
    EXPECT_NE(unit3.find("\n1100 0123\n1101 0042\n"), std::string::npos);
    EXPECT_EQ(unit3.find(largeOnlyKey), std::string::npos) << "unit 3 is a small drive";
    for (int unit : {1, 7}) {
        SCOPED_TRACE(unit);
        const std::string text = "\n" + ReadText(sim::DumpFileOfUnit(dump.string(), unit));
        EXPECT_NE(text.find("\n1100 0064\n1101 0042\n"), std::string::npos);
        EXPECT_NE(text.find(largeOnlyKey), std::string::npos);
    }
    EXPECT_EQ(sim::DumpFileOfUnit("/a.b/regs.txt", 3), "/a.b/regs-unit-003.txt");
    EXPECT_EQ(sim::DumpFileOfUnit("/a.b/regs", 12), "/a.b/regs-unit-012");
}

// --line: a request is answered only while the port is set as asked, and the journal
// tells what the port was set to when it is not. A Linux pseudo-terminal forgets
// parity-enable; input parity checking, which a master sets with parity, tells even from none.
TEST_F(DriveSimTest, AnswersOnlyWhileThePortIsSetToItsLine) {
    const std::string request = "01041100000134F6";
    // The port as the tool opened it: 19200, no parity, one stop bit.
    Start({sim::kLine, "9600,even,2"});
    EXPECT_TRUE(Ask(Read(0x1100), 0, 300ms).bytes.empty());
    EXPECT_EQ(JournalWith(1), "? link 19200,none,1 " + request + "\n");

    struct Case {
        const char* line;  // nullptr: no --line
        speed_t speed;
        tcflag_t flags;
        std::string journalLine;  // "R 1100" when answered
    };
    const Case cases[] = {
        {"9600,even,2", B9600, PARENB | CSTOPB, "R 1100"},
        {"9600,odd,2", B9600, PARENB | PARODD | CSTOPB, "R 1100"},
        {"115200,none,1", B115200, 0, "R 1100"},
        {nullptr, B1200, PARENB | PARODD | CSTOPB, "R 1100"},
        {"9600,even,2", B19200, PARENB | CSTOPB, "? link 19200,even,2 " + request},
        {"9600,even,2", B9600, PARENB, "? link 9600,even,1 " + request},
        {"9600,even,2", B9600, CSTOPB, "? link 9600,none,2 " + request},
        {"9600,none,2", B9600, PARENB | CSTOPB, "? link 9600,even,2 " + request},
        {"9600,even,2", B9600, PARENB | PARODD | CSTOPB, "? link 9600,odd,2 " + request},
        {"9600,odd,2", B9600, PARENB | CSTOPB, "? link 9600,even,2 " + request},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line ? c.line : "no --line") + " / " + c.journalLine);
        Restart(c.line ? std::vector<std::string>{sim::kLine, c.line} : std::vector<std::string>{});
        // The two sides of the pseudo-terminal share one set of settings: set them as the
        // tool would on its port.
        const int fd = ::open(sim->PtyPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        termios tio{};
        ASSERT_EQ(::tcgetattr(fd, &tio), 0);
        tio.c_cflag = (tio.c_cflag & ~(PARENB | PARODD | CSTOPB)) | c.flags;
        tio.c_iflag = (tio.c_iflag & ~INPCK) | ((c.flags & PARENB) != 0 ? INPCK : 0);
        ::cfsetispeed(&tio, c.speed);
        ::cfsetospeed(&tio, c.speed);
        ASSERT_EQ(::tcsetattr(fd, TCSANOW, &tio), 0);
        ::close(fd);
        const bool answered = c.journalLine == "R 1100";
        EXPECT_EQ(Ask(Read(0x1100), answered ? 7 : 0, answered ? 3s : 300ms).bytes,
                  answered ? ReadAnswer(100) : Bytes{});
        EXPECT_EQ(JournalWith(1), c.journalLine + "\n");
    }
}

TEST_F(DriveSimTest, IgnoredWritesAreEchoedButChangeNothing) {
    Start({sim::kIgnoreWrites, "1100,1633"});
    EXPECT_EQ(Ask(Write(0x1100, 0x0123), 8).bytes, Write(0x1100, 0x0123));
    EXPECT_EQ(Ask(Read(0x1100), 7).bytes, ReadAnswer(100));
    // Only the registers it names.
    EXPECT_EQ(Ask(Write(0x1101, 0x0123), 8).bytes, Write(0x1101, 0x0123));
    EXPECT_EQ(Ask(Read(0x1101), 7).bytes, ReadAnswer(0x0123));
    EXPECT_EQ(JournalWith(4), "W 1100 0123\nR 1100\nW 1101 0123\nR 1101\n");
}

TEST_F(DriveSimTest, CorruptedAnswersDifferInOneByteAndFailTheCrc) {
    Start({sim::kCorrupt, "100"});
    for (uint16_t value = 0; value < 8; ++value) {
        SCOPED_TRACE(value);
        const Bytes right[] = {Write(0x1100, value), ReadAnswer(value)};
        const Bytes got[] = {Ask(Write(0x1100, value), 8).bytes, Ask(Read(0x1100), 7).bytes};
        for (int k = 0; k < 2; ++k) {
            ASSERT_EQ(got[k].size(), right[k].size());
            EXPECT_FALSE(CrcHolds(got[k]));
            int changed = 0;
            for (size_t i = 0; i < got[k].size(); ++i) changed += got[k][i] != right[k][i];
            EXPECT_EQ(changed, 1);
        }
    }
}

// A write whose answer is lost or damaged on the way has still been done.
TEST_F(DriveSimTest, WritesAreDoneWhenTheirAnswerIsLostOrDamaged) {
    const fs::path dump = scratch.path / "registers.txt";
    for (const char* noise : {sim::kDrop, sim::kCorrupt}) {
        SCOPED_TRACE(noise);
        Restart({noise, "100", sim::kDumpAtExit, dump.string()});
        EXPECT_NE(Ask(Write(0x1100, 0x0123), 8, 300ms).bytes, Write(0x1100, 0x0123));
        Stop();
        EXPECT_NE(ReadText(dump).find("\n1100 0123\n"), std::string::npos);
    }
}

// Which answers --drop leaves out follows the seed alone: the same seed, the same ones.
TEST_F(DriveSimTest, DroppedAnswersRepeatWithTheSeed) {
    constexpr uint16_t kRequests = 16;
    auto answered = [&](const char* seed) {
        Restart({sim::kDrop, "50", sim::kSeed, seed});
        // Writes of different values, so that each echo tells which request it answers;
        // each sent once the one before was heard, as frames end at silence.
        for (uint16_t i = 0; i < kRequests; ++i) SendAlone(Write(0x1100, i), i + 1u);
        // All heard, so every answer is on its way.
        const Bytes got = Collect(*port.comm, *port.pump, 0, 300ms).bytes;
        std::string pattern;
        size_t at = 0;
        for (uint16_t i = 0; i < kRequests; ++i) {
            const Bytes echo = Write(0x1100, i);
            const bool came = got.size() >= at + echo.size() &&
                              std::equal(echo.begin(), echo.end(), got.begin() + at);
            if (came) at += echo.size();
            pattern += came ? 'A' : '.';
        }
        EXPECT_EQ(at, got.size()) << "only whole echoes, in order";
        return pattern;
    };
    const std::string first = answered("7");
    SCOPED_TRACE(first);
    EXPECT_NE(first.find('A'), std::string::npos);
    EXPECT_NE(first.find('.'), std::string::npos);
    EXPECT_EQ(answered("7"), first);
    EXPECT_NE(answered("8"), first);
}

// --dump-at-exit: every register once, in address order, as it stands when the
// simulator stops, whichever way it stops.
TEST_F(DriveSimTest, DumpAtExitHoldsEveryRegisterAsItStands) {
    const fs::path dump = scratch.path / "registers.txt";
    std::set<uint16_t> addresses(kLargeCatalogueAddresses,
                                 kLargeCatalogueAddresses + kLargeCatalogueLines);
    addresses.insert(0xBEEF);  // added by the starting values
    struct Case {
        const char* how;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"SIGTERM", {}},
        {"--unplug-after", {sim::kUnplugAfter, "1"}},
        {"--max-seconds", {"--max-seconds", "2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        fs::remove(dump);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {sim::kDumpAtExit, dump.string()});
        Restart(args);
        EXPECT_EQ(Ask(Write(0x1100, 0x0123), 8).bytes, Write(0x1100, 0x0123));
        if (c.args.empty()) {
            Stop();
        } else {
            int status = -1;
            ASSERT_TRUE(sim->Reap(5s, &status));
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        const std::string text = ReadText(dump);
        EXPECT_FALSE(fs::exists(dump.string() + ".tmp"));
        // Read back and written again in the expected form, it must come out the same.
        std::map<uint16_t, uint16_t> registers;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            unsigned address = 0, value = 0;
            if (std::sscanf(line.c_str(), "%4x %4x", &address, &value) == 2)
                registers[static_cast<uint16_t>(address)] = static_cast<uint16_t>(value);
        }
        std::string again;
        std::set<uint16_t> seen;
        for (const auto& [address, value] : registers) {
            char line[16];
            std::snprintf(line, sizeof line, "%04X %04X\n", address, value);
            again += line;
            seen.insert(address);
        }
        EXPECT_EQ(text, again);
        EXPECT_EQ(seen, addresses);
        EXPECT_EQ(registers[0x1100], 0x0123);  // written
        EXPECT_EQ(registers[0x1101], 0xFFFB);  // the starting values
        EXPECT_EQ(registers[0x1633], 0x1A2B);
        EXPECT_EQ(registers[0xBEEF], 7);
    }
}

// Modbus TCP: the answer carries the request's transaction id and unit in its MBAP
// header and no CRC; the same answers as on the line otherwise.
TEST_F(DriveSimTest, ModbusTcpAnswersInItsOwnFrames) {
    StartWithoutPort({sim::kTcp, "0", sim::kException, "1633"});
    ASSERT_EQ(sim->PtyPath().rfind("tcp://127.0.0.1:", 0), 0u) << sim->PtyPath();
    TcpLink link(sim->PtyPath());
    ASSERT_TRUE(link.Connected());
    struct Case {
        Bytes request;
        Bytes expected;
    };
    const Case cases[] = {
        {Mbap(0x1234, 1, {4, 0x11, 0x00, 0, 1}), Mbap(0x1234, 1, {4, 2, 0, 100})},
        {Mbap(0xBEEF, 1, {4, 0x11, 0x00, 0, 2}), Mbap(0xBEEF, 1, {4, 4, 0, 100, 0xFF, 0xFB})},
        {Mbap(7, 1, {6, 0x11, 0x00, 0x01, 0x23}), Mbap(7, 1, {6, 0x11, 0x00, 0x01, 0x23})},
        {Mbap(8, 1, {4, 0x11, 0x00, 0, 1}), Mbap(8, 1, {4, 2, 0x01, 0x23})},
        {Mbap(9, 1, {4, 0x00, 0x00, 0, 1}), Mbap(9, 1, {0x84, sim::kUnknownRegisterCode})},
        {Mbap(10, 1, {4, 0x16, 0x33, 0, 1}), Mbap(10, 1, {0x84, sim::kFaultExceptionCode})},
        {Mbap(11, 1, {3, 0x11, 0x00, 0, 1}), Mbap(11, 1, {0x83, 0x01})},
        {Mbap(12, 2, {4, 0x11, 0x00, 0, 1}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.request));
        link.Send(c.request);
        const TcpLink::Got got = link.Receive(c.expected.size(), c.expected.empty() ? 300ms : 3s);
        EXPECT_EQ(got.bytes, c.expected);
        EXPECT_FALSE(got.closed);
    }
    // Two requests in one segment are two requests: TCP frames by length, not silence.
    link.Send(Join(Mbap(20, 1, {4, 0x11, 0x01, 0, 1}), Mbap(21, 1, {4, 0x11, 0x00, 0, 1})));
    EXPECT_EQ(link.Receive(22, 3s).bytes,
              Join(Mbap(20, 1, {4, 2, 0xFF, 0xFB}), Mbap(21, 1, {4, 2, 0x01, 0x23})));
    EXPECT_EQ(JournalWith(10), "R 1100\nR 1100 2\nW 1100 0123\nR 1100\nR 0000\nR 1633\n? " +
                                   Hex(cases[6].request) + "\n? " + Hex(cases[7].request) +
                                   "\nR 1101\nR 1100\n");
}

// RTU over TCP: the line's frames with their CRC, the fault switches as on the line, and
// a connection dropped after N requests while the simulator takes the next one.
TEST_F(DriveSimTest, RtuOverTcpCarriesTheLinesFrames) {
    StartWithoutPort({sim::kRtuTcp, "0", sim::kEcho, sim::kDropConnectionAfter, "2"});
    ASSERT_EQ(sim->PtyPath().rfind("rtu+tcp://127.0.0.1:", 0), 0u) << sim->PtyPath();
    for (int connection = 0; connection < 2; ++connection) {
        SCOPED_TRACE(connection);
        TcpLink link(sim->PtyPath());
        ASSERT_TRUE(link.Connected());
        link.Send(Read(0x1100));
        EXPECT_EQ(link.Receive(15, 3s).bytes, Join(Read(0x1100), ReadAnswer(100)));
        link.Send(Write(0x1101, 5));
        const TcpLink::Got last = link.Receive(0, 3s);  // until it closes
        EXPECT_EQ(last.bytes, Join(Write(0x1101, 5), Write(0x1101, 5)));
        EXPECT_TRUE(last.closed);
    }
}

// Switches that cannot go together, or make no sense over TCP, are usage errors.
TEST(DriveSimFiles, RefusesSwitchesThatDoNotGoTogether) {
    const std::vector<std::string> cases[] = {
        {sim::kUnit, "1", sim::kUnits, "2"},
        {sim::kUnits, "3,1-4"},
        {sim::kUnits, "0"},
        {sim::kUnits, "1:medium"},
        {sim::kTcp, "0", sim::kRtuTcp, "0"},
        {sim::kTcp, "0", sim::kBadCrc, "all"},
        {sim::kTcp, "0", sim::kEcho},
        {sim::kTcp, "0", sim::kLine, "9600,even,1"},
        {sim::kDropConnectionAfter, "3"},
        {sim::kLatency, "5", sim::kAnswerAfter, "5"},
        {sim::kLatency, "250,650", sim::kAnswerAfter, "5"},
        {sim::kLatency, "jitter:400:20"},
        {sim::kLatency, "jitter:20"},
        {sim::kLatency, "rise:120:500:0"},
        {sim::kLatency, "rise:120:500"},
        {sim::kLatency, "250,,50"},
        {sim::kLatency, "250,70000"},
        {sim::kLatency, "soon"},
        {sim::kTwice, "-1"},
        {sim::kStrayAfter, "30"},
        {sim::kStray, "0", sim::kStrayAfter, "30"},
        {sim::kGateway},
        {sim::kGateway, sim::kUnit, "3"},
        {sim::kUnit, "0"},
        {sim::kUnit, "248"},
        {sim::kUnit, "255", sim::kRtuTcp, "0"},
        {sim::kUnit, "256", sim::kTcp, "0"},
        {sim::kUnits, "1,255", sim::kRtuTcp, "0"},
        {sim::kBlocks, "sometimes"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        Sim run(args);
        int status = -1;
        ASSERT_TRUE(run.Reap(5s, &status));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
        EXPECT_TRUE(run.PtyPath().empty());
    }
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
