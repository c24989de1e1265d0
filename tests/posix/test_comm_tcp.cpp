// The POSIX port over a TCP connection to a gateway, on loopback only: the drive simulator
// as the gateway for a request and its answer over each kind, and a listener of the test's
// own (the "gateway") for what the simulator cannot be made to do on cue: chunks, purging,
// closing and resetting, refusing and never accepting. Not for the address's form
// (tests/serial/test_gateway_address.cpp) or the Modbus meaning of the bytes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "comm_test_support.h"
#include "far_ends.h"
#include "core/rtu.h"

extern char** environ;

namespace torvane::testing {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Pattern(size_t length) {
    Bytes bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return bytes;
}

Bytes WithCrc(Bytes frame) {
    const uint16_t crc = ModbusCrc16(frame.data(), static_cast<uint16_t>(frame.size()));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    return frame;
}

// The port connected to the test's own gateway.
class CommTcpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(listener.Ok()) << std::strerror(errno);
        const std::string address = "rtu+tcp://127.0.0.1:" + std::to_string(listener.Port());
        ASSERT_TRUE(Opened(comm().OpenPortByName(address)));
        peer = listener.Accept();
        ASSERT_TRUE(peer.Ok());
    }
    void TearDown() override {
        // A step run by FinishesWithin lets go of the port just after it has reported. Wait
        // for that (bounded), so that the port is closed here, while its owner still lives,
        // and not by that thread after the owner has gone.
        const auto deadline = Clock::now() + 2s;
        while (port.comm.use_count() > 1 && Clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
    }
    CComm& comm() { return *port.comm; }
    CChunkPump& pump() { return *port.pump; }

    Listener listener;
    Port port;
    Peer peer;
};

// The drive simulator as a gateway (--tcp 0 or --rtu-tcp 0), register 1100 holding 100:
// a child of the test, ended by its pid, every wait bounded.
class GatewaySim {
  public:
    explicit GatewaySim(const char* transport) {
        char values[] = "/tmp/torvane-gateway-XXXXXX";
        const int file = ::mkstemp(values);
        if (file < 0) return;
        m_values = values;
        const char line[] = "ID:01,Addr:1100,Data:0100\r\n";
        const bool written = ::write(file, line, sizeof line - 1) == sizeof line - 1;
        ::close(file);
        if (!written) return;

        std::string program = std::string(TORVANE_BIN_DIR) + "/torvane-drivesim";
        std::string args[] = {program, transport, "0", "--values", m_values, "--max-seconds", "60"};
        char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(),
                        args[4].data(), args[5].data(), args[6].data(), nullptr};
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        if (::posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, environ) != 0)
            m_pid = -1;
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // Its first line is its address.
        const auto deadline = Clock::now() + 5s;
        char c = 0;
        while (m_pid > 0 && Clock::now() < deadline) {
            pollfd in{out[0], POLLIN, 0};
            if (::poll(&in, 1, 100) <= 0) continue;
            if (::read(out[0], &c, 1) != 1 || c == '\n') break;
            m_address += c;
        }
        ::close(out[0]);
    }
    ~GatewaySim() {
        if (!m_values.empty()) ::unlink(m_values.c_str());
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        for (int i = 0; i < 300 && ::waitpid(m_pid, nullptr, WNOHANG) != m_pid; ++i) {
            if (i == 200) ::kill(m_pid, SIGKILL);
            std::this_thread::sleep_for(10ms);
        }
    }
    const std::string& Address() const { return m_address; }

  private:
    pid_t m_pid = -1;
    std::string m_values;  // the starting values' file, removed at the end
    std::string m_address;
};

// A request and its answer over each kind, in the kind's own frames, and again after the
// port has been closed and opened anew (the simulator serves one connection at a time, so
// a connection left open would stall the second round). Line settings the serial port
// would refuse are ignored.
TEST(CommTcpSim, RequestAndAnswerOverEachKind) {
    struct Case {
        const char* transport;
        PortKind kind;
        Bytes request;
        Bytes answer;
    };
    const Case cases[] = {
        {"--tcp",
         PortKind::kModbusTcp,
         {0x12, 0x34, 0, 0, 0, 6, 0x01, 0x04, 0x11, 0x00, 0x00, 0x01},
         {0x12, 0x34, 0, 0, 0, 5, 0x01, 0x04, 0x02, 0x00, 0x64}},
        {"--rtu-tcp", PortKind::kRtuOverTcp, WithCrc({0x01, 0x04, 0x11, 0x00, 0x00, 0x01}),
         WithCrc({0x01, 0x04, 0x02, 0x00, 0x64})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.transport);
        GatewaySim sim(c.transport);
        ASSERT_FALSE(sim.Address().empty()) << "the simulator did not start";
        Port port;
        port.comm->SetLineSettings({1234, Parity::kNone, 1});
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            ASSERT_TRUE(Opened(port.comm->OpenPortByName(sim.Address())));
            EXPECT_EQ(port.comm->Kind(), c.kind);
            port.comm->PurgeInput();
            port.comm->WriteCommBlock(c.request.data(), static_cast<uint32_t>(c.request.size()));
            EXPECT_EQ(Collect(*port.comm, *port.pump, c.answer.size(), 3s).bytes, c.answer);
            port.comm->CloseConnection();
        }
    }
}

TEST_F(CommTcpTest, DeliversEveryByteInOrderInChunksThatFit) {
    EXPECT_EQ(comm().Kind(), PortKind::kRtuOverTcp);
    struct Case {
        const char* name;
        std::vector<size_t> pieces;
        size_t minChunks;
    };
    const Case cases[] = {
        {"one frame", {7}, 1},
        {"odd pieces", {1, 7, 300, 2, 999, 64}, 1},
        {"more than the buffer holds", {20000}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t total = std::accumulate(c.pieces.begin(), c.pieces.end(), size_t{0});
        const Bytes sent = Pattern(total);
        std::thread gateway([&] {
            size_t at = 0;
            for (size_t piece : c.pieces) {
                peer.Send({sent.begin() + at, sent.begin() + at + piece});
                at += piece;
            }
        });
        const Received got = Collect(comm(), pump(), total, 5s);
        gateway.join();
        EXPECT_EQ(got.bytes, sent);
        EXPECT_GE(got.chunks.size(), c.minChunks);
        for (size_t n : got.chunks) EXPECT_LE(n, kMaxChunkBytes);
        EXPECT_FALSE(got.lost);
    }
    // And the other way: a frame goes out whole.
    const Bytes frame = WithCrc({0x01, 0x06, 0x11, 0x00, 0x01, 0x23});
    comm().WriteCommBlock(frame.data(), static_cast<uint32_t>(frame.size()));
    EXPECT_EQ(peer.Receive(frame.size(), 2s), frame);
}

// What has come and not been handed over is thrown away before a request: the late answer
// waiting behind the chunk the owner is still handling never reaches it.
TEST_F(CommTcpTest, PurgeInputDropsWhatHasComeButNotBeenHandedOver) {
    peer.Send({0x01, 0x02});
    ASSERT_EQ(pump().WaitForChunk(Clock::now() + 2s), std::optional<size_t>(2));
    peer.Send({0xEE, 0xEE, 0xEE});  // a late answer; the reader is parked in HandOff
    ASSERT_TRUE(peer.AllTakenIn(2s));
    EXPECT_TRUE(FinishesWithin([comm = port.comm] { comm->PurgeInput(); }, 2s));
    pump().Release();
    peer.Send({0x03});
    const Received got = Collect(comm(), pump(), 1, 2s);
    EXPECT_EQ(got.bytes, Bytes{0x03});
    EXPECT_FALSE(got.lost) << "a purge that emptied the socket is not the end of it";
    // With nothing there, it returns at once and leaves the connection as it was.
    EXPECT_TRUE(FinishesWithin([comm = port.comm] { comm->PurgeInput(); }, 2s));
    peer.Send({0x04});
    EXPECT_EQ(Collect(comm(), pump(), 1, 2s).bytes, Bytes{0x04});
}

// An owner that counts the losses it is told of.
class CountingPump : public CChunkPump {
  public:
    using CChunkPump::CChunkPump;
    void PortLost() override {
        ++losses;
        CChunkPump::PortLost();
    }
    std::atomic<int> losses{0};
};

// A gateway that closes the connection, or resets it, is a lost port: reported once, after
// every byte it sent; a request then says so at once, and the port still closes cleanly.
TEST(CommTcpLoss, ClosedOrResetByTheGatewayIsReportedOnceAfterTheLastBytes) {
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "closed");
        Listener listener;
        ASSERT_TRUE(listener.Ok());
        std::vector<std::string> messages;
        CountingPump pump([&](std::string_view text) { messages.emplace_back(text); });
        CComm comm;
        comm.SetNotifyWindow(&pump);
        ASSERT_TRUE(
            Opened(comm.OpenPortByName("tcp://127.0.0.1:" + std::to_string(listener.Port()))));
        Peer peer = listener.Accept();
        ASSERT_TRUE(peer.Ok());

        peer.Send({'h', 'i'});
        ASSERT_TRUE(peer.AllTakenIn(2s));
        peer.Close(reset);
        const Received got = Collect(comm, pump, 3, 2s);
        EXPECT_EQ(got.bytes, (Bytes{'h', 'i'}));
        EXPECT_TRUE(got.lost);
        EXPECT_TRUE(comm.Lost());
        EXPECT_TRUE(comm.IsConnected()) << "connected until the owner closes";

        const uint8_t frame[] = {0x01, 0x04, 0x11, 0x00, 0x00, 0x01, 0x34, 0xF6};
        comm.WriteCommBlock(frame, sizeof frame);
        EXPECT_EQ(messages, std::vector<std::string>{"COM 포트를 확인하여 주십시오!!"});
        comm.CloseConnection();
        EXPECT_FALSE(comm.IsConnected());
        EXPECT_EQ(pump.losses, 1);
    }
}

// Writing into a connection the gateway has reset, before the reader has seen it (it is
// parked in HandOff), fails the write; it must not end the program with SIGPIPE.
TEST(CommTcpLoss, WritesIntoAResetConnectionFailWithoutEndingTheProgram) {
    Listener listener;
    ASSERT_TRUE(listener.Ok());
    std::atomic<int> failures{0};
    CChunkPump pump([&](std::string_view) { ++failures; });
    CComm comm;
    comm.SetNotifyWindow(&pump);
    ASSERT_TRUE(
        Opened(comm.OpenPortByName("rtu+tcp://127.0.0.1:" + std::to_string(listener.Port()))));
    Peer peer = listener.Accept();
    ASSERT_TRUE(peer.Ok());
    peer.Send({0x01});
    ASSERT_TRUE(pump.WaitForChunk(Clock::now() + 2s).has_value());  // parked in HandOff
    peer.Close(true);

    // The first write after the reset may still go out; the ones after it fail, the
    // second failure being the one a SIGPIPE would come with.
    const uint8_t frame[] = {0x01, 0x04, 0x11, 0x00, 0x00, 0x01, 0x34, 0xF6};
    const auto deadline = Clock::now() + 2s;
    while (failures < 2 && Clock::now() < deadline) {
        comm.WriteCommBlock(frame, sizeof frame);
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_GE(failures, 2);
    pump.Release();
    EXPECT_TRUE(Collect(comm, pump, 1, 2s).lost);
    comm.CloseConnection();
}

// Every form of host reaches the gateway: an IPv4 address, an IPv6 one in brackets, and a
// name (localhost may name ::1 first, where nothing listens: the next address is tried).
TEST(CommTcpHosts, ReachesTheGatewayByEachFormOfHost) {
    struct Case {
        const char* host;
        int family;
    };
    for (const Case& c :
         {Case{"127.0.0.1", AF_INET}, Case{"[::1]", AF_INET6}, Case{"localhost", AF_INET}}) {
        SCOPED_TRACE(c.host);
        Listener listener(c.family);
        if (!listener.Ok() && c.family == AF_INET6) {
            std::printf("skipped %s: no IPv6 loopback here\n", c.host);
            continue;
        }
        ASSERT_TRUE(listener.Ok()) << std::strerror(errno);
        Port port;
        const std::string address =
            std::string("tcp://") + c.host + ":" + std::to_string(listener.Port());
        ASSERT_TRUE(Opened(port.comm->OpenPortByName(address)));
        Peer peer = listener.Accept();
        ASSERT_TRUE(peer.Ok());
        peer.Send({0x5A});
        EXPECT_EQ(Collect(*port.comm, *port.pump, 1, 2s).bytes, Bytes{0x5A});
        const uint8_t byte = 0xA5;
        port.comm->WriteCommBlock(&byte, 1);
        EXPECT_EQ(peer.Receive(1, 2s), Bytes{0xA5});
    }
}

// An open that cannot connect fails, names the address and says why; none hangs: a
// gateway that never takes the connection (here a listener whose queue is full) fails
// when the connect time-out runs out.
TEST(CommTcpOpen, FailuresNameTheAddressAndTheReason) {
    Listener refusing(AF_INET, -1);  // bound, not listening: connections are refused
    Listener full(AF_INET, 0);
    ASSERT_TRUE(refusing.Ok() && full.Ok());
    Peer filler(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(full.Port()));
    ASSERT_EQ(::connect(filler.Fd(), reinterpret_cast<sockaddr*>(&to), sizeof to), 0);

    const std::string refused = "tcp://127.0.0.1:" + std::to_string(refusing.Port());
    const std::string silent = "rtu+tcp://127.0.0.1:" + std::to_string(full.Port());
    const PortError cases[] = {
        {refused, PortErrorKind::kRefused, std::strerror(ECONNREFUSED)},
        {silent, PortErrorKind::kTimedOut, "no connection within 300 ms"},
        {"rtu+tcp://127.0.0.1", PortErrorKind::kBadAddress,
         "the port is missing: rtu+tcp:// needs HOST:PORT"},
        {"tcp://127.0.0.1:0", PortErrorKind::kBadAddress,
         "the port must be a number from 1 to 65535, not '0'"},
        {"tcp://[::1", PortErrorKind::kBadAddress, "the ']' that ends the IPv6 address is missing"},
    };
    for (const PortError& c : cases) {
        SCOPED_TRACE(c.device);
        Port port;
        port.comm->SetConnectTimeout(300);
        auto comm = port.comm;
        auto result = std::make_shared<PortOpenResult>();
        ASSERT_TRUE(FinishesWithin([=] { *result = comm->OpenPortByName(c.device); }, 5s));
        ASSERT_FALSE(*result);
        EXPECT_EQ(result->Error(), c);
        EXPECT_FALSE(comm->IsConnected());
    }
}

}  // namespace
}  // namespace torvane::testing
