// The POSIX serial port over a pseudo-terminal pair: the test holds the master side (the
// "drive") and the port under test opens the slave side as its device.
// Not for the Modbus meaning of the bytes: see test_drivesim.cpp.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <numeric>
#include <string>
#include <thread>

#include "comm_test_support.h"
#include "far_ends.h"

namespace torvane::testing {
namespace {

std::vector<uint8_t> Pattern(size_t length) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return bytes;
}

class CommPosixTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pty.Ok()) << "no pseudo-terminal: " << std::strerror(errno);
        ASSERT_TRUE(Opened(port.comm->OpenPortByName(pty.path)));
    }
    CComm& comm() { return *port.comm; }
    CChunkPump& pump() { return *port.pump; }

    PtyPair pty;
    Port port;
};

TEST_F(CommPosixTest, OpensTheLineRawAt19200EightNoneOne) {
    termios tio{};
    ASSERT_EQ(::tcgetattr(pty.Keeper(), &tio), 0);
    EXPECT_EQ(::cfgetispeed(&tio), B19200);
    EXPECT_EQ(::cfgetospeed(&tio), B19200);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_TRUE(comm().IsConnected());
    EXPECT_TRUE(pty.Exclusive());
}

// Whether the terminal keeps the parity-enable flag. Linux's pseudo-terminals clear it (and
// force 8 data bits) on every change; the speed, stop bits and odd-parity flag stay.
bool KeepsParityEnable(int fd) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return false;
    const termios before = tio;
    tio.c_cflag |= PARENB;
    const bool kept = ::tcsetattr(fd, TCSANOW, &tio) == 0 && ::tcgetattr(fd, &tio) == 0 &&
                      (tio.c_cflag & PARENB) != 0;
    (void)::tcsetattr(fd, TCSANOW, &before);
    return kept;
}

// Each open sets the line as asked, clearing what the open before it set: the cases follow
// each other on one terminal. An open with parity that finds the terminal already set (it
// only drops parity-enable again) succeeds too.
TEST_F(CommPosixTest, OpensTheLineWithTheSettingsGiven) {
    const bool keepsParityEnable = KeepsParityEnable(pty.Keeper());
    struct Case {
        LineSettings line;
        speed_t speed;
    };
    const Case cases[] = {
        {{9600, Parity::kEven, 2}, B9600},
        {{9600, Parity::kEven, 2}, B9600},
        {{115200, Parity::kOdd, 1}, B115200},
        {{115200, Parity::kOdd, 1}, B115200},
        {{1200, Parity::kNone, 1}, B1200},
        {{57600, Parity::kOdd, 2}, B57600},
        {{}, B19200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Describe(c.line));
        comm().CloseConnection();
        comm().SetLineSettings(c.line);
        EXPECT_EQ(comm().GetLineSettings(), c.line);
        ASSERT_TRUE(Opened(comm().OpenPortByName(pty.path)));
        termios tio{};
        ASSERT_EQ(::tcgetattr(pty.Keeper(), &tio), 0);
        EXPECT_EQ(::cfgetispeed(&tio), c.speed);
        EXPECT_EQ(::cfgetospeed(&tio), c.speed);
        EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.line.stopBits == 2);
        EXPECT_EQ((tio.c_cflag & PARODD) != 0, c.line.parity == Parity::kOdd);
        if (keepsParityEnable) {
            EXPECT_EQ((tio.c_cflag & PARENB) != 0, c.line.parity != Parity::kNone);
        }
        EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
        // Bytes still pass both ways unchanged.
        const uint8_t frame[] = {0x01, 0x04, 0x11, 0x00, 0x00, 0x01, 0x34, 0xF6};
        comm().WriteCommBlock(frame, sizeof frame);
        EXPECT_EQ(pty.Read(8, 2s), std::vector<uint8_t>(frame, frame + 8));
    }
}

// A setting the port cannot make fails the open before the device is touched, and the
// next open with a good one succeeds.
TEST(CommPosixNoDevice, UnsupportedLineSettingsFailTheOpen) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    termios before{};
    ASSERT_EQ(::tcgetattr(pty.Keeper(), &before), 0);
    struct Case {
        LineSettings line;
        const char* text;
    };
    const Case cases[] = {
        {{1234, Parity::kNone, 1}, "1234 8N1"},
        {{230400, Parity::kEven, 1}, "230400 8E1"},
        {{19200, Parity::kNone, 0}, "19200 8N0"},
        {{9600, Parity::kOdd, 3}, "9600 8O3"},
    };
    Port port;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        port.comm->SetLineSettings(c.line);
        const PortOpenResult opened = port.comm->OpenPortByName(pty.path);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.Error(), (PortError{pty.path, PortErrorKind::kSettingsNotSupported,
                                             std::string("unsupported line settings ") + c.text}));
        EXPECT_FALSE(port.comm->IsConnected());
        EXPECT_FALSE(pty.Exclusive());
        termios after{};
        ASSERT_EQ(::tcgetattr(pty.Keeper(), &after), 0);
        EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&before));
    }
    port.comm->SetLineSettings({9600, Parity::kEven, 2});
    EXPECT_TRUE(Opened(port.comm->OpenPortByName(pty.path)));
}

TEST(LineSettings, DescribeAndIsSupported) {
    struct Case {
        LineSettings line;
        const char* text;
        bool supported;
    };
    const Case cases[] = {
        {{}, "19200 8N1", true},
        {{9600, Parity::kEven, 2}, "9600 8E2", true},
        {{115200, Parity::kOdd, 1}, "115200 8O1", true},
        {{1200, Parity::kNone, 2}, "1200 8N2", true},
        {{14400, Parity::kNone, 1}, "14400 8N1", false},  // a Windows rate, not a drive's
        {{0, Parity::kNone, 1}, "0 8N1", false},
        {{19200, Parity::kEven, 0}, "19200 8E0", false},
        {{19200, Parity::kEven, 3}, "19200 8E3", false},
        {{19200, static_cast<Parity>(7), 1}, "19200 8?1", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Describe(c.line), c.text);
        EXPECT_EQ(IsSupported(c.line), c.supported) << c.text;
    }
    for (uint32_t baud : {1200u, 2400u, 4800u, 9600u, 19200u, 38400u, 57600u, 115200u})
        EXPECT_TRUE(IsSupported({baud, Parity::kNone, 1})) << baud;
}

// However the line delivers them, the owner gets every byte once, in order, in chunks
// that fit its buffer.
TEST_F(CommPosixTest, DeliversEveryByteInOrderInChunksThatFit) {
    struct Case {
        const char* name;
        std::vector<size_t> pieces;
        size_t minChunks;
    };
    const Case cases[] = {
        {"one frame", {8}, 1},
        {"byte by byte", std::vector<size_t>(40, 1), 1},
        {"odd pieces", {1, 7, 300, 2, 999, 64}, 1},
        {"a burst larger than the buffer", {5000}, 2},
        {"bursts back to back", {4095, 4095, 3}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t total = std::accumulate(c.pieces.begin(), c.pieces.end(), size_t{0});
        const std::vector<uint8_t> sent = Pattern(total);
        std::thread writer([&] {
            size_t at = 0;
            for (size_t piece : c.pieces) {
                pty.Write({sent.begin() + at, sent.begin() + at + piece});
                at += piece;
                std::this_thread::sleep_for(1ms);
            }
        });
        const Received got = Collect(comm(), pump(), total, 5s);
        writer.join();
        EXPECT_EQ(got.bytes, sent);
        EXPECT_GE(got.chunks.size(), c.minChunks);
        for (size_t n : got.chunks) EXPECT_LE(n, 4095u);
    }
}

// The owner reads the chunk in place, in the reader's buffer, so the reader must not read on
// until it is told.
TEST_F(CommPosixTest, ReaderWaitsForReleaseBeforeTheNextChunk) {
    pty.Write({'A', 'B', 'C'});
    const auto first = pump().WaitForChunk(Clock::now() + 2s);
    ASSERT_EQ(first, std::optional<size_t>(3));

    pty.Write({'X', 'Y', 'Z', '!'});
    const auto deadline = Clock::now() + 2s;
    while (pty.Queued() < 4 && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(pty.Queued(), 4) << "the second piece never reached the terminal";
    // Give a wrongly eager reader time to take the piece and overwrite the chunk.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(pty.Queued(), 4);
    EXPECT_EQ(std::string(pump().Chunk().begin(), pump().Chunk().end()), "ABC");
    EXPECT_EQ(pump().WaitForChunk(Clock::now() + 1s), first) << "an unreleased chunk stays";

    pump().Release();
    const Received rest = Collect(comm(), pump(), 4, 2s);
    EXPECT_EQ(std::string(rest.bytes.begin(), rest.bytes.end()), "XYZ!");
}

// An owner that walks away without closing must not leave the reader stuck, nor be
// handed anything more.
TEST_F(CommPosixTest, ShutdownFreesTheReaderAndDropsWhatFollows) {
    pty.Write({1, 2, 3});
    ASSERT_TRUE(pump().WaitForChunk(Clock::now() + 2s).has_value());
    pty.Write({4, 5, 6});
    auto deadline = Clock::now() + 2s;
    while (pty.Queued() != 3 && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(pty.Queued(), 3) << "the reader should be parked with bytes waiting";

    pump().Shutdown();
    deadline = Clock::now() + 2s;
    while (pty.Queued() != 0 && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(pty.Queued(), 0) << "the reader is still parked";
    EXPECT_EQ(pump().WaitForChunk(Clock::now() + 100ms), std::nullopt);
}

TEST_F(CommPosixTest, ReopensAfterClose) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        comm().CloseConnection();
        // Another opener keeps the terminal alive, so a flag left behind would lock out
        // the next open by an ordinary user.
        EXPECT_FALSE(pty.Exclusive());
        ASSERT_TRUE(Opened(comm().OpenPortByName(pty.path)));
        pty.Write({0x10, uint8_t(round)});
        EXPECT_EQ(Collect(comm(), pump(), 2, 2s).bytes,
                  (std::vector<uint8_t>{0x10, uint8_t(round)}));
        const uint8_t frame[] = {0x01, 0x04, 0x11, 0x00, 0x00, 0x01, 0x34, 0xF6};
        comm().WriteCommBlock(frame, sizeof frame);
        EXPECT_EQ(pty.Read(8, 2s), std::vector<uint8_t>(frame, frame + 8));
    }
}

// What arrived before a request is thrown away when it is sent: bytes still in the input
// queue (the reader is busy with the chunk before them) never reach the owner.
TEST_F(CommPosixTest, PurgeInputDropsWhatIsQueuedButNotYetRead) {
    pty.Write({0x01, 0x02});
    const auto first = pump().WaitForChunk(Clock::now() + 2s);
    ASSERT_TRUE(first.has_value());  // the reader is parked with this chunk
    pty.Write({0xEE, 0xEE, 0xEE});   // a late answer, still in the queue
    for (int i = 0; i < 100 && pty.Queued() < 3; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_GE(pty.Queued(), 3);
    comm().PurgeInput();
    EXPECT_EQ(pty.Queued(), 0);
    pump().Release();
    pty.Write({0x03});
    EXPECT_EQ(Collect(comm(), pump(), 1, 2s).bytes, std::vector<uint8_t>{0x03});
}

TEST_F(CommPosixTest, ReportsTheLossWhenTheOtherSideGoesAway) {
    std::vector<std::string> messages;
    CChunkPump pump([&](std::string_view text) { messages.emplace_back(text); });
    CComm comm;
    comm.SetNotifyWindow(&pump);
    port.comm->CloseConnection();
    ASSERT_TRUE(Opened(comm.OpenPortByName(pty.path)));

    pty.Write({'h', 'i'});
    EXPECT_EQ(Collect(comm, pump, 2, 2s).bytes, (std::vector<uint8_t>{'h', 'i'}));
    pty.CloseMaster();
    const Received after = Collect(comm, pump, 1, 2s);
    EXPECT_TRUE(after.lost);
    EXPECT_TRUE(after.bytes.empty());
    EXPECT_TRUE(comm.Lost());

    // A request sent into a dead line says so once, and the port still closes cleanly.
    const uint8_t frame[] = {0x01, 0x04, 0x11, 0x00, 0x00, 0x01, 0x34, 0xF6};
    comm.WriteCommBlock(frame, sizeof frame);
    EXPECT_EQ(messages, std::vector<std::string>{"COM 포트를 확인하여 주십시오!!"});
    comm.CloseConnection();
    EXPECT_FALSE(comm.IsConnected());
}

TEST(CommPosixNoDevice, WriteWithoutAnOpenPortShowsTheMessageEachTime) {
    std::vector<std::string> messages;
    CChunkPump pump([&](std::string_view text) { messages.emplace_back(text); });
    CComm comm;
    comm.SetNotifyWindow(&pump);
    const uint8_t frame[] = {0x01, 0x04, 0x11, 0x00, 0x00, 0x01, 0x34, 0xF6};
    comm.WriteCommBlock(frame, sizeof frame);
    comm.WriteCommBlock(frame, sizeof frame);
    EXPECT_EQ(messages, std::vector<std::string>(2, "COM 포트를 확인하여 주십시오!!"));
}

TEST(CommPosixNoDevice, OpenFailuresNameTheDeviceAndTheReason) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    CComm holder;
    ASSERT_TRUE(Opened(holder.OpenPortByName(pty.path)));

    const PortError cases[] = {
        {"/dev/torvane-no-such-port", PortErrorKind::kNotFound, "No such file or directory"},
        {"/dev/null", PortErrorKind::kNotASerialPort, "Inappropriate ioctl for device"},
        {pty.path, PortErrorKind::kInUse, "the port is in use by another program"},
    };
    for (const PortError& c : cases) {
        SCOPED_TRACE(c.device);
        CComm comm;
        const PortOpenResult opened = comm.OpenPortByName(c.device);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.Error(), c);
        EXPECT_FALSE(comm.IsConnected());
    }
    // The holder is unharmed by the refused opens.
    EXPECT_TRUE(holder.IsConnected());
}

}  // namespace
}  // namespace torvane::testing
