// The port on POSIX systems: a tty device (an RS-485 adapter, or a pseudo-terminal in
// tests) set to the line settings, or a TCP connection to a gateway, with a reader thread
// asleep in poll() until bytes or a stop request arrive. Not for Modbus; the Windows port
// lives in comm_win32.cpp.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/serial.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "serial/comm.h"
#include "serial/comm_posix.h"

namespace torvane {

namespace {

// How long a write may wait for room in the driver's output buffer before it counts
// as done, the same as the Windows port's write time-out.
constexpr int kWriteTimeoutMs = 1000;

// Wake-ups in a row that find nothing to read before a tty counts as gone (see ReaderLoop).
constexpr int kEmptyWakeUpsLost = 16;

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) Reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    ~UniqueFd() { Reset(); }
    int Get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    void Reset(int fd = -1) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }

  private:
    int m_fd = -1;
};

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

// Sends without SIGPIPE: a gateway that has hung up must fail the write, not end the
// program.
#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;
#endif

// Connects to the gateway within `limitMs` (all of its addresses together) with
// TCP_NODELAY set; on failure, returns no descriptor and says why in `error`.
UniqueFd ConnectWithin(const GatewayAddress& address, uint32_t limitMs, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(address.port);
    const int lookup = ::getaddrinfo(address.host.c_str(), service.c_str(), &hints, &found);
    if (lookup != 0) {
        error = "cannot find the host '" + address.host +
                "': " + (lookup == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(lookup));
        return {};
    }
    const std::unique_ptr<addrinfo, void (*)(addrinfo*)> addresses(found, ::freeaddrinfo);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (const addrinfo* to = found; to; to = to->ai_next) {
        UniqueFd fd(::socket(to->ai_family, to->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                             to->ai_protocol));
        if (!fd) {
            error = std::strerror(errno);
            continue;
        }
        int result = ::connect(fd.Get(), to->ai_addr, to->ai_addrlen) == 0 ? 0 : errno;
        bool timedOut = false;
        while (result == EINPROGRESS || result == EINTR) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd out{fd.Get(), POLLOUT, 0};
            const int ready =
                left.count() > 0 ? ::poll(&out, 1, static_cast<int>(left.count())) : 0;
            if (ready < 0) {
                if (errno != EINTR) result = errno;
                continue;
            }
            if (ready == 0) {
                timedOut = true;
                break;
            }
            socklen_t length = sizeof result;
            if (::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &result, &length) != 0) result = errno;
        }
        if (result == 0 && !timedOut) {
            const int on = 1;
            (void)::setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            return fd;
        }
        error = timedOut ? "no connection within " + std::to_string(limitMs) + " ms"
                         : std::strerror(result);
    }
    return {};
}

void ModemLines(int fd, unsigned long request) {
    int bits = TIOCM_DTR | TIOCM_RTS;
    // A pseudo-terminal has no modem lines and says so with ENOTTY or EINVAL; a real
    // adapter that refuses is no reason to give up the port either.
    (void)::ioctl(fd, request, &bits);
}

}  // namespace

struct CComm::Impl {
    // All owned by the owner's thread; the reader thread only uses fd and wakeRead while
    // the owner's thread is either idle or waiting in join().
    UniqueFd fd;
    bool connection = false;  // fd is a TCP connection to a gateway, not a tty
    UniqueFd wakeRead;        // the reader's poll() watches this end...
    UniqueFd wakeWrite;       // ...and CloseConnection writes one byte here to end it
    std::thread reader;

    static void ReaderLoop(CComm* comm);
    // Makes the stop pipe, marks the port open and starts the reader; 0 when the pipe
    // cannot be made (errno says why).
    static int Start(CComm& comm);
};

// The text of a failed open, naming the device and the OS's reason. Without the group
// that owns serial devices an ordinary user gets EACCES, which says nothing of the fix.
std::string OpenErrorText(const std::string& path, int error) {
    std::string text = "Opening '" + path + "': " + std::strerror(error);
    if (error == EACCES || error == EPERM)
        text += " (the user must be in the 'dialout' group to use serial ports)";
    return text;
}

CComm::CComm() : m_impl(std::make_unique<Impl>()) {}

CComm::~CComm() { DestroyComm(); }

void CComm::SetNotifyWindow(ICommOwner* owner) { m_hNotifyWnd = owner; }

int CComm::OpenComPort(const PortSettings& settings) {
    // /dev/ttyS0 is the first on-board port, which Windows calls COM1.
    const int number = settings.port;
    return OpenNamed("/dev/ttyS" + std::to_string(number - 1));
}

int CComm::OpenPortByName(const std::string& name) {
    return IsGatewayAddress(name) ? OpenGateway(name) : OpenNamed(name);
}

int CComm::OpenGateway(const std::string& text) {
    if (m_impl->fd) CloseConnection();
    std::string why;
    const std::optional<GatewayAddress> address = ParseGatewayAddress(text, &why);
    UniqueFd fd = address ? ConnectWithin(*address, m_connectTimeoutMs, why) : UniqueFd();
    if (!fd) {
        m_strLastError = text + ": " + why;
        return 0;
    }
    m_impl->fd = std::move(fd);
    m_impl->connection = true;
    if (Impl::Start(*this) != 1) {
        m_strLastError = text + ": " + std::strerror(errno);
        m_impl->fd.Reset();
        return 0;
    }
    m_kind = address->kind;
    return 1;
}

int CComm::Impl::Start(CComm& comm) {
    Impl& self = *comm.m_impl;
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) return 0;
    self.wakeRead.Reset(pipeEnds[0]);
    self.wakeWrite.Reset(pipeEnds[1]);
    comm.m_strLastError.clear();
    comm.m_bLost.store(false, std::memory_order_release);
    comm.m_bConnected.store(1, std::memory_order_release);
    if (comm.m_hNotifyWnd) comm.m_hNotifyWnd->PortOpened();
    self.reader = std::thread(&Impl::ReaderLoop, &comm);
    return 1;
}

int CComm::OpenNamed(const std::string& name) {
    if (m_impl->fd) CloseConnection();
    if (!IsSupported(m_line)) {
        m_strLastError = "Opening '" + name + "': unsupported line settings " + Describe(m_line);
        return 0;
    }

    UniqueFd fd(::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        m_strLastError = OpenErrorText(name, errno);
        return 0;
    }
    if (!::isatty(fd.Get())) {
        m_strLastError = OpenErrorText(name, ENOTTY);
        return 0;
    }
    // Another program on the same port would steal half of every answer. TIOCEXCL keeps
    // out later opens by ordinary users; the lock also catches programs that honour it.
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        m_strLastError = "Opening '" + name + "': the port is in use by another program";
        return 0;
    }
    (void)::ioctl(fd.Get(), TIOCEXCL);
    AskForLowLatency(fd.Get());

    m_impl->fd = std::move(fd);
    m_impl->connection = false;
    if (SetupConnection() != 1) {
        m_strLastError = OpenErrorText(name, errno);
        m_bConnected.store(0, std::memory_order_release);
        (void)::ioctl(m_impl->fd.Get(), TIOCNXCL);
        m_impl->fd.Reset();
        return 0;
    }
    // Bytes that arrived before we were listening belong to nobody's request.
    (void)::tcflush(m_impl->fd.Get(), TCIOFLUSH);
    ModemLines(m_impl->fd.Get(), TIOCMBIS);

    if (Impl::Start(*this) != 1) {
        m_strLastError = OpenErrorText(name, errno);
        (void)::ioctl(m_impl->fd.Get(), TIOCNXCL);
        m_impl->fd.Reset();
        return 0;
    }
    m_kind = PortKind::kSerial;
    return 1;
}

int CComm::SetupConnection() {
    if (m_impl->connection) return 1;  // a connection has no line to set
    const int fd = m_impl->fd.Get();
    const speed_t speed = SpeedCode(m_line.baud);
    if (!IsSupported(m_line) || speed == B0) {
        errno = EINVAL;
        return 0;
    }
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return 0;
    ::cfmakeraw(&tio);  // 8 data bits, no parity, no echo, no character translation
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~(PARENB | PARODD | CSTOPB | CRTSCTS);
    if (m_line.parity != Parity::kNone) tio.c_cflag |= PARENB;
    if (m_line.parity == Parity::kOdd) tio.c_cflag |= PARODD;
    if (m_line.stopBits == 2) tio.c_cflag |= CSTOPB;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    // Reads return at once with what is queued; poll() does the waiting.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0) return 0;
    if (::tcsetattr(fd, TCSANOW, &tio) == 0) return 1;
    // A pseudo-terminal has no parity bit and drops parity-enable from every change. When
    // it already holds everything else asked for, nothing changes, and the C library
    // reports EINVAL (none of the requested changes were made): a second open with parity.
    // The line is then as set as that terminal can be, as after the first open.
    if (errno != EINVAL) return 0;
    termios now{};
    if (::tcgetattr(fd, &now) != 0) return 0;
    const bool asAsked =
        (now.c_cflag & ~PARENB) == (tio.c_cflag & ~PARENB) && now.c_iflag == tio.c_iflag &&
        now.c_oflag == tio.c_oflag && now.c_lflag == tio.c_lflag && ::cfgetispeed(&now) == speed &&
        ::cfgetospeed(&now) == speed && now.c_cc[VMIN] == 0 && now.c_cc[VTIME] == 0;
    if (!asAsked) errno = EINVAL;
    return asAsked ? 1 : 0;
}

uint32_t CComm::ReadCommBlock(uint8_t* buffer, uint32_t max) {
    if (!m_impl->fd || max == 0) return 0;
    const ssize_t n = ::read(m_impl->fd.Get(), buffer, max);
    return n > 0 ? static_cast<uint32_t>(n) : 0;
}

void CComm::Impl::ReaderLoop(CComm* comm) {
    Impl& self = *comm->m_impl;
    const bool connection = self.connection;
    uint8_t buffer[kMaxChunkBytes];
    bool lost = false;
    int emptyWakeUps = 0;  // in a row: a wake-up that found nothing to read
    while (comm->IsConnected() && !lost) {
        pollfd fds[2] = {{self.fd.Get(), POLLIN, 0}, {self.wakeRead.Get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            lost = true;
            break;
        }
        if (fds[1].revents != 0 || !comm->IsConnected()) break;

        const short events = fds[0].revents;
        // A connection is always read: a reset shows as POLLERR, and only the read after
        // the last byte says whether it ended.
        if ((events & POLLIN) || connection) {
            // Everything queued goes out now, in chunks the owner's buffer can hold, each
            // handled before the next is read.
            size_t total = 0;
            for (;;) {
                const ssize_t n = ::read(self.fd.Get(), buffer, sizeof buffer);
                if (n > 0) {
                    total += static_cast<size_t>(n);
                    comm->DeliverChunk(buffer, static_cast<uint32_t>(n));
                    if (!comm->IsConnected()) break;
                    continue;
                }
                if (n < 0 && errno == EINTR) continue;
                // EIO: the other side of the terminal hung up; ECONNRESET and the like: the
                // gateway reset the connection.
                if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) lost = true;
                // The end of a connection the gateway closed, after everything it sent.
                if (n == 0 && connection) lost = true;
                break;
            }
            // A device that has gone away stays "readable": when the far end of a
            // pseudo-terminal closes, poll() returns at once every time and read() gives
            // 0 or EIO (the loss test in tests/posix sees exactly this), and waiting again
            // would spin. But one wake-up with nothing to read is also what a PurgeInput on
            // the owner's thread leaves when it takes the bytes between the wake-up and the
            // read (a request sent again at its time-out, just as a late answer comes): so
            // a hang-up the poll reports, or nothing read time after time, is the device
            // gone. A connection says when it ends: there, nothing read is always a purge.
            emptyWakeUps = total > 0 ? 0 : emptyWakeUps + 1;
            if (!connection && total == 0 &&
                ((events & (POLLHUP | POLLERR | POLLNVAL)) || emptyWakeUps >= kEmptyWakeUpsLost))
                lost = true;
        } else if (events & (POLLHUP | POLLERR | POLLNVAL)) {
            lost = true;
        }
    }
    if (lost && comm->IsConnected()) {
        comm->m_bLost.store(true, std::memory_order_release);
        if (comm->m_hNotifyWnd) comm->m_hNotifyWnd->PortLost();
    }
}

void CComm::PurgeInput() {
    if (!m_impl->fd) return;
    if (!m_impl->connection) {
        (void)::tcflush(m_impl->fd.Get(), TCIFLUSH);
        return;
    }
    // A socket has no queue to flush: read what has come and drop it, without waiting, and
    // no more than was there (a gateway that never stops sending must not hold us here).
    // The end of the connection, if it came too, stays for the reader to find.
    int queued = 0;
    if (::ioctl(m_impl->fd.Get(), FIONREAD, &queued) != 0) return;
    uint8_t dropped[512];
    while (queued > 0) {
        const ssize_t n =
            ::recv(m_impl->fd.Get(), dropped, std::min(sizeof dropped, static_cast<size_t>(queued)),
                   MSG_DONTWAIT);
        if (n <= 0) break;
        queued -= static_cast<int>(n);
    }
}

int CComm::WriteCommBlock(const uint8_t* bytes, uint32_t length) {
    const int fd = m_impl->fd.Get();
    const bool connection = m_impl->connection;
    // A connection the gateway has closed may still take a write or two before the reset
    // comes back: once the reader has found it gone, say so at once, as a dead line does.
    bool failed = fd < 0 || (connection && Lost());
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kWriteTimeoutMs);
    uint32_t done = 0;
    while (!failed && done < length) {
        const ssize_t n = connection ? ::send(fd, bytes + done, length - done, kSendFlags)
                                     : ::write(fd, bytes + done, length - done);
        if (n > 0) {
            done += static_cast<uint32_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            failed = true;
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // A write that runs out of time counts as done, as the write time-out makes it
        // on Windows: the answer that does not come tells the rest.
        if (left.count() <= 0) break;
        pollfd out{fd, POLLOUT, 0};
        const int ready = ::poll(&out, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) failed = true;
        if (ready > 0 && (out.revents & (POLLERR | POLLHUP | POLLNVAL))) failed = true;
    }
    if (failed && m_hNotifyWnd) m_hNotifyWnd->WriteFailed(WriteFailure::kPortGone);
    return 1;
}

int CComm::CloseConnection() {
    m_bConnected.store(0, std::memory_order_release);
    if (!m_impl->fd) return 1;
    if (m_hNotifyWnd) m_hNotifyWnd->PortClosing();
    if (m_impl->reader.joinable()) {
        const uint8_t stop = 1;
        (void)!::write(m_impl->wakeWrite.Get(), &stop, 1);
        m_impl->reader.join();
    }
    if (!m_impl->connection) {
        ModemLines(m_impl->fd.Get(), TIOCMBIC);
        (void)::tcflush(m_impl->fd.Get(), TCIOFLUSH);
        // The exclusive flag belongs to the terminal, not to our descriptor: where someone
        // else keeps it open (the drive simulator does), it would outlive us and lock us out.
        (void)::ioctl(m_impl->fd.Get(), TIOCNXCL);
    }
    m_impl->fd.Reset();
    m_impl->wakeRead.Reset();
    m_impl->wakeWrite.Reset();
    return 1;
}

void CComm::DestroyComm() {
    if (m_impl && m_impl->fd) CloseConnection();
}

}  // namespace torvane
