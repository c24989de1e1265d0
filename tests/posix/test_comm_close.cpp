// Closing a port ends its reader promptly, for each kind of port (a pseudo-terminal as the
// line, a loopback connection as the gateway), whether the reader sleeps in poll() or is
// parked in HandOff waiting for the owner; the far end sees the port let go, and nothing
// is handed over after the close.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>

#include "comm_test_support.h"
#include "far_ends.h"

namespace torvane::testing {
namespace {

// The other end of the port under test, whatever its kind.
class FarEnd {
  public:
    virtual ~FarEnd() = default;
    virtual bool Ok() const = 0;
    virtual std::string Address() const = 0;  // what the port opens
    virtual bool Connect() { return true; }   // after the open: take the connection
    virtual void Send(const Bytes& bytes) = 0;
    // Whether the far end sees the port let go once it has closed.
    virtual bool SeesTheClose() = 0;
};

class PtyEnd : public FarEnd {
  public:
    bool Ok() const override { return m_pty.Ok(); }
    std::string Address() const override { return m_pty.path; }
    void Send(const Bytes& bytes) override { m_pty.Write(bytes); }
    // The port gives up its claim on the terminal.
    bool SeesTheClose() override { return !m_pty.Exclusive(); }

  private:
    PtyPair m_pty;
};

class GatewayEnd : public FarEnd {
  public:
    bool Ok() const override { return m_listener.Ok(); }
    std::string Address() const override {
        return "tcp://127.0.0.1:" + std::to_string(m_listener.Port());
    }
    bool Connect() override {
        m_peer = m_listener.Accept();
        return m_peer.Ok();
    }
    void Send(const Bytes& bytes) override { m_peer.Send(bytes); }
    // The connection ends.
    bool SeesTheClose() override { return m_peer.SeesTheEnd(2s); }

  private:
    Listener m_listener;
    Peer m_peer;
};

enum class Kind { kPseudoTerminal, kGateway };

// The kind of port, and whether the reader is parked in HandOff, waiting for the owner.
class CloseEndsTheReader : public ::testing::TestWithParam<std::tuple<Kind, bool>> {};

TEST_P(CloseEndsTheReader, Promptly) {
    const auto [kind, chunkPending] = GetParam();
    std::unique_ptr<FarEnd> far;
    if (kind == Kind::kPseudoTerminal) {
        far = std::make_unique<PtyEnd>();
    } else {
        far = std::make_unique<GatewayEnd>();
    }
    ASSERT_TRUE(far->Ok()) << std::strerror(errno);
    Port port;
    ASSERT_TRUE(Opened(port.comm->OpenPortByName(far->Address())));
    ASSERT_TRUE(far->Connect());
    if (chunkPending) {
        far->Send({1, 2, 3});
        ASSERT_TRUE(port.pump->WaitForChunk(Clock::now() + 2s).has_value());
    }
    auto comm = port.comm;
    auto pump = port.pump;
    EXPECT_TRUE(FinishesWithin([comm, pump] { comm->CloseConnection(); }, 2s));
    EXPECT_FALSE(port.comm->IsConnected());
    EXPECT_TRUE(far->SeesTheClose());
    // Nothing is handed over after the close, whatever the line still brings (a closed
    // connection takes nothing more).
    if (kind == Kind::kPseudoTerminal) far->Send({4, 5, 6});
    EXPECT_TRUE(Collect(*comm, *pump, 0, 100ms).bytes.empty());
    // A step run by FinishesWithin lets go of the port just after it has reported. Wait
    // for that (bounded), so that the port is closed here, while its owner still lives.
    const auto deadline = Clock::now() + 2s;
    while (port.comm.use_count() > 1 && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<Kind, bool>>& info) {
    const Kind kind = std::get<0>(info.param);
    const bool chunkPending = std::get<1>(info.param);
    return std::string(kind == Kind::kPseudoTerminal ? "PseudoTerminal" : "Gateway") +
           (chunkPending ? "_ReaderParkedInHandOff" : "_ReaderAsleepInPoll");
}

INSTANTIATE_TEST_SUITE_P(
    EachKind, CloseEndsTheReader,
    ::testing::Combine(::testing::Values(Kind::kPseudoTerminal, Kind::kGateway), ::testing::Bool()),
    CaseName);

}  // namespace
}  // namespace torvane::testing
