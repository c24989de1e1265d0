// The serial port on POSIX systems: a tty device (an RS-485 adapter, or a pseudo-terminal
// in tests) set to the line settings, with a reader thread asleep in poll() until bytes or
// a stop request arrive. Not for Modbus, nor for gateways (tcp_posix.cpp); the Windows
// port lives in comm_win32.cpp.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/serial.h>
#endif

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <string>

#include "serial/comm.h"
#include "serial/port.h"
#include "serial/reader_posix.h"

namespace torvane {

namespace {

// How long a write may wait for room in the driver's output buffer before it counts
// as done, the same as the Windows port's write time-out.
constexpr int kWriteTimeoutMs = 1000;

// Wake-ups in a row that find nothing to read before a tty counts as gone (see ReaderLoop).
constexpr int kEmptyWakeUpsLost = 16;

// The termios codes of kStandardBaudRates.
struct Rate {
    uint32_t baud;
    speed_t code;
};
constexpr Rate kRates[] = {{1200, B1200},   {2400, B2400},   {4800, B4800},   {9600, B9600},
                           {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}};

constexpr bool CodesEveryStandardRate() {
    for (uint32_t baud : kStandardBaudRates) {
        bool found = false;
        for (const Rate& rate : kRates) found = found || rate.baud == baud;
        if (!found) return false;
    }
    return true;
}
static_assert(CodesEveryStandardRate(), "a rate of kStandardBaudRates has no termios code here");

// B0 for a rate not in the table.
speed_t SpeedCode(uint32_t baud) {
    for (const Rate& rate : kRates)
        if (rate.baud == baud) return rate.code;
    return B0;
}

// A USB-serial adapter holds received bytes until its latency timer runs out (16 ms by
// default on the common ones) unless its buffer fills, and a 7-byte Modbus answer never
// fills it: every request could wait up to that long, about 10 s over a pass. Low latency
// makes the driver hand bytes over at once. Pseudo-terminals and many drivers refuse the
// request; the port works without it, only slower, so a refusal does not fail the open.
void AskForLowLatency(int fd) {
#if defined(__linux__) && defined(TIOCGSERIAL) && defined(TIOCSSERIAL) && defined(ASYNC_LOW_LATENCY)
    serial_struct ss{};
    if (::ioctl(fd, TIOCGSERIAL, &ss) != 0) return;
    if (ss.flags & ASYNC_LOW_LATENCY) return;
    ss.flags |= ASYNC_LOW_LATENCY;
    (void)::ioctl(fd, TIOCSSERIAL, &ss);
#else
    (void)fd;
#endif
}

void ModemLines(int fd, unsigned long request) {
    int bits = TIOCM_DTR | TIOCM_RTS;
    // A pseudo-terminal has no modem lines and says so with ENOTTY or EINVAL; a real
    // adapter that refuses is no reason to give up the port either.
    (void)::ioctl(fd, request, &bits);
}

PortErrorKind KindOf(int error) {
    switch (error) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return PortErrorKind::kNotFound;
        case EBUSY:
            return PortErrorKind::kInUse;
        case EACCES:
        case EPERM:
            return PortErrorKind::kAccessDenied;
        case ENOTTY:
            return PortErrorKind::kNotASerialPort;
        case EINVAL:
            return PortErrorKind::kSettingsNotSupported;
        default:
            return PortErrorKind::kOther;
    }
}

// Sets the tty to the line settings: true, or false when it refuses them (errno says why).
bool SetLine(int fd, const LineSettings& line) {
    const speed_t speed = SpeedCode(line.baud);
    if (!IsSupported(line) || speed == B0) {
        errno = EINVAL;
        return false;
    }
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return false;
    ::cfmakeraw(&tio);  // 8 data bits, no parity, no echo, no character translation
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~(PARENB | PARODD | CSTOPB | CRTSCTS);
    // With parity on, a character whose parity is wrong is read as a zero byte (INPCK), so
    // the answer's CRC fails rather than a wrong value passing on.
    tio.c_iflag &= ~INPCK;
    if (line.parity != Parity::kNone) {
        tio.c_cflag |= PARENB;
        tio.c_iflag |= INPCK;
    }
    if (line.parity == Parity::kOdd) tio.c_cflag |= PARODD;
    if (line.stopBits == 2) tio.c_cflag |= CSTOPB;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    // Reads return at once with what is queued; poll() does the waiting.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0) return false;
    if (::tcsetattr(fd, TCSANOW, &tio) == 0) return true;
    // A pseudo-terminal has no parity bit and drops parity-enable from every change. When
    // it already holds everything else asked for, nothing changes, and the C library
    // reports EINVAL (none of the requested changes were made): a second open with parity.
    // The line is then as set as that terminal can be, as after the first open.
    if (errno != EINVAL) return false;
    termios now{};
    if (::tcgetattr(fd, &now) != 0) return false;
    const bool asAsked =
        (now.c_cflag & ~PARENB) == (tio.c_cflag & ~PARENB) && now.c_iflag == tio.c_iflag &&
        now.c_oflag == tio.c_oflag && now.c_lflag == tio.c_lflag && ::cfgetispeed(&now) == speed &&
        ::cfgetospeed(&now) == speed && now.c_cc[VMIN] == 0 && now.c_cc[VTIME] == 0;
    if (!asAsked) errno = EINVAL;
    return asAsked;
}

class CSerialPortPosix final : public IPort {
  public:
    using IPort::IPort;
    ~CSerialPortPosix() override { Close(); }

    PortKind Kind() const override { return PortKind::kSerial; }
    // Opens, sets the line and starts the reader; false with `error` filled in.
    bool Open(const std::string& name, const LineSettings& line, PortError& error);
    void PurgeInput() override;
    void Write(std::span<const uint8_t> bytes) override;
    void Close() override;

  private:
    void ReaderLoop();

    // Owned by the owner's thread; the reader thread only uses m_fd while the owner's
    // thread is either idle or waiting in Stop().
    UniqueFd m_fd;
    CReaderThread m_reader;
};

bool CSerialPortPosix::Open(const std::string& name, const LineSettings& line, PortError& error) {
    const auto fail = [&](int code, std::string reason = {}) {
        error.kind = KindOf(code);
        error.reason = reason.empty() ? std::strerror(code) : std::move(reason);
        if (m_fd) (void)::ioctl(m_fd.Get(), TIOCNXCL);
        m_fd.Reset();
        return false;
    };
    m_fd.Reset(::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!m_fd) return fail(errno);
    if (!::isatty(m_fd.Get())) {
        m_fd.Reset();
        return fail(ENOTTY);
    }
    // Another program on the same port would steal half of every answer. TIOCEXCL keeps
    // out later opens by ordinary users; the lock also catches programs that honour it.
    if (::flock(m_fd.Get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        m_fd.Reset();
        return fail(EBUSY, "the port is in use by another program");
    }
    (void)::ioctl(m_fd.Get(), TIOCEXCL);
    AskForLowLatency(m_fd.Get());
    if (!SetLine(m_fd.Get(), line)) return fail(errno);
    // Bytes that arrived before we were listening belong to nobody's request.
    (void)::tcflush(m_fd.Get(), TCIOFLUSH);
    ModemLines(m_fd.Get(), TIOCMBIS);
    if (!m_reader.Prepare()) return fail(errno);
    MarkOpen();
    m_reader.Start([this] { ReaderLoop(); });
    return true;
}

void CSerialPortPosix::ReaderLoop() {
    uint8_t buffer[kMaxChunkBytes];
    bool lost = false;
    int emptyWakeUps = 0;  // in a row: a wake-up that found nothing to read
    while (IsConnected() && !lost) {
        pollfd fds[2] = {{m_fd.Get(), POLLIN, 0}, {m_reader.WakeFd(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            lost = true;
            break;
        }
        if (fds[1].revents != 0 || !IsConnected()) break;

        const short events = fds[0].revents;
        if (events & POLLIN) {
            // Everything queued goes out now, in chunks of at most kMaxChunkBytes, each
            // handled before the next is read.
            size_t total = 0;
            for (;;) {
                const ssize_t n = ::read(m_fd.Get(), buffer, sizeof buffer);
                if (n > 0) {
                    total += static_cast<size_t>(n);
                    Deliver({buffer, static_cast<size_t>(n)});
                    if (!IsConnected()) break;
                    continue;
                }
                if (n < 0 && errno == EINTR) continue;
                // EIO: the other side of the terminal hung up.
                if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) lost = true;
                break;
            }
            // A device that has gone away stays "readable": when the far end of a
            // pseudo-terminal closes, poll() returns at once every time and read() gives
            // 0 or EIO (the loss test in tests/posix sees exactly this), and waiting again
            // would spin. But one wake-up with nothing to read is also what a PurgeInput on
            // the owner's thread leaves when it takes the bytes between the wake-up and the
            // read (a request sent again at its time-out, just as a late answer comes): so
            // a hang-up the poll reports, or nothing read time after time, is the device
            // gone.
            emptyWakeUps = total > 0 ? 0 : emptyWakeUps + 1;
            if (total == 0 &&
                ((events & (POLLHUP | POLLERR | POLLNVAL)) || emptyWakeUps >= kEmptyWakeUpsLost))
                lost = true;
        } else if (events & (POLLHUP | POLLERR | POLLNVAL)) {
            lost = true;
        }
    }
    if (lost) ReportLost();
}

void CSerialPortPosix::PurgeInput() {
    if (m_fd) (void)::tcflush(m_fd.Get(), TCIFLUSH);
}

void CSerialPortPosix::Write(std::span<const uint8_t> bytes) {
    const int fd = m_fd.Get();
    bool failed = fd < 0;
    if (!failed) failed = !WriteWithin(fd, bytes, kWriteTimeoutMs, WriteWith::kWrite);
    if (failed && Owner()) Owner()->WriteFailed(WriteFailure::kPortGone);
}

void CSerialPortPosix::Close() {
    MarkClosing();
    if (!m_fd) return;
    m_reader.Stop();
    ModemLines(m_fd.Get(), TIOCMBIC);
    (void)::tcflush(m_fd.Get(), TCIOFLUSH);
    // The exclusive flag belongs to the terminal, not to our descriptor: where someone
    // else keeps it open (the drive simulator does), it would outlive us and lock us out.
    (void)::ioctl(m_fd.Get(), TIOCNXCL);
    m_fd.Reset();
}

}  // namespace

std::string SerialPortName(int number) {
    // /dev/ttyS0 is the first on-board port, which Windows calls COM1.
    return "/dev/ttyS" + std::to_string(number - 1);
}

std::unique_ptr<IPort> OpenSerialPort(const std::string& name, const LineSettings& line,
                                      ICommOwner* owner, PortError& error) {
    auto port = std::make_unique<CSerialPortPosix>(owner);
    if (!port->Open(name, line, error)) return nullptr;
    return port;
}

}  // namespace torvane
