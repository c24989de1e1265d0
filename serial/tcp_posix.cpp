// A TCP connection to a gateway on POSIX systems: connected within the time-out with
// TCP_NODELAY set, and a reader thread asleep in poll() until bytes, the connection's end
// or a stop request arrive. Not for Modbus, nor for serial ports (comm_posix.cpp); the
// Windows connection lives in tcp_win32.cpp.
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "serial/comm.h"
#include "serial/port.h"
#include "serial/reader_posix.h"

namespace torvane {

namespace {

// How long a write may wait for room in the socket's buffer before it counts as done, the
// same as a serial port's write time-out.
constexpr int kWriteTimeoutMs = 1000;

PortErrorKind KindOf(int error) {
    switch (error) {
        case ECONNREFUSED:
            return PortErrorKind::kRefused;
        case ENETUNREACH:
        case EHOSTUNREACH:
        case ENETDOWN:
        case EHOSTDOWN:
            return PortErrorKind::kUnreachable;
        case ETIMEDOUT:
            return PortErrorKind::kTimedOut;
        case EACCES:
        case EPERM:
            return PortErrorKind::kAccessDenied;
        default:
            return PortErrorKind::kOther;
    }
}

// Connects to the gateway within `limitMs` (all of its addresses together) with
// TCP_NODELAY set; on failure, returns no descriptor and says why in `error`.
UniqueFd ConnectWithin(const GatewayAddress& address, uint32_t limitMs, PortError& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(address.port);
    const int lookup = ::getaddrinfo(address.host.c_str(), service.c_str(), &hints, &found);
    if (lookup != 0) {
        error.kind = lookup == EAI_SYSTEM ? PortErrorKind::kOther : PortErrorKind::kNotFound;
        error.reason = "cannot find the host '" + address.host + "': " +
                       (lookup == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(lookup));
        return {};
    }
    const std::unique_ptr<addrinfo, void (*)(addrinfo*)> addresses(found, ::freeaddrinfo);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (const addrinfo* to = found; to; to = to->ai_next) {
        UniqueFd fd(::socket(to->ai_family, to->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                             to->ai_protocol));
        if (!fd) {
            error.kind = KindOf(errno);
            error.reason = std::strerror(errno);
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
        if (timedOut) {
            error.kind = PortErrorKind::kTimedOut;
            error.reason = "no connection within " + std::to_string(limitMs) + " ms";
        } else {
            error.kind = KindOf(result);
            error.reason = std::strerror(result);
        }
    }
    return {};
}

class CTcpPortPosix final : public IPort {
  public:
    CTcpPortPosix(ICommOwner* owner, PortKind kind) : IPort(owner), m_kind(kind) {}
    ~CTcpPortPosix() override { Close(); }

    PortKind Kind() const override { return m_kind; }
    // Takes the connected socket and starts the reader; false with `error` filled in.
    bool Start(UniqueFd socket, PortError& error);
    void PurgeInput() override;
    void Write(std::span<const uint8_t> bytes) override;
    void Close() override;

  private:
    void ReaderLoop();

    const PortKind m_kind;
    // Owned by the owner's thread; the reader thread only uses m_fd while the owner's
    // thread is either idle or waiting in Stop().
    UniqueFd m_fd;
    CReaderThread m_reader;
};

bool CTcpPortPosix::Start(UniqueFd socket, PortError& error) {
    m_fd = std::move(socket);
    if (!m_reader.Prepare()) {
        error.kind = PortErrorKind::kOther;
        error.reason = std::strerror(errno);
        m_fd.Reset();
        return false;
    }
    MarkOpen();
    m_reader.Start([this] { ReaderLoop(); });
    return true;
}

void CTcpPortPosix::ReaderLoop() {
    uint8_t buffer[kMaxChunkBytes];
    bool lost = false;
    while (IsConnected() && !lost) {
        pollfd fds[2] = {{m_fd.Get(), POLLIN, 0}, {m_reader.WakeFd(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            lost = true;
            break;
        }
        if (fds[1].revents != 0 || !IsConnected()) break;
        // Always read after a wake-up: a reset shows as POLLERR, and only a read says whether
        // the connection ended. Nothing to read is no loss: a PurgeInput on the owner's thread
        // took the bytes first. A read that did not fill the buffer took all there was: the
        // end of the connection, or more bytes, wake poll again, so no second read goes to
        // find nothing (one system call less an answer).
        for (;;) {
            const ssize_t n = ::read(m_fd.Get(), buffer, sizeof buffer);
            if (n > 0) {
                Deliver({buffer, static_cast<size_t>(n)});
                if (!IsConnected() || static_cast<size_t>(n) < sizeof buffer) break;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // ECONNRESET and the like: the gateway reset the connection; 0: the end of a
            // connection the gateway closed, after everything it sent.
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) lost = true;
            break;
        }
    }
    if (lost) ReportLost();
}

void CTcpPortPosix::PurgeInput() {
    if (!m_fd) return;
    // A socket has no queue to flush: read what has come and drop it, without waiting, and
    // no more than was there (a gateway that never stops sending must not hold us here).
    // The end of the connection, if it came too, stays for the reader to find.
    int queued = 0;
    if (::ioctl(m_fd.Get(), FIONREAD, &queued) != 0) return;
    uint8_t dropped[512];
    while (queued > 0) {
        const ssize_t n =
            ::recv(m_fd.Get(), dropped, std::min(sizeof dropped, static_cast<size_t>(queued)),
                   MSG_DONTWAIT);
        if (n <= 0) break;
        queued -= static_cast<int>(n);
    }
}

void CTcpPortPosix::Write(std::span<const uint8_t> bytes) {
    const int fd = m_fd.Get();
    // A connection the gateway has closed may still take a write or two before the reset
    // comes back: once the reader has found it gone, say so at once, as a dead line does.
    bool failed = fd < 0 || Lost();
    if (!failed) failed = !WriteWithin(fd, bytes, kWriteTimeoutMs, WriteWith::kSend);
    if (failed && Owner()) Owner()->WriteFailed(WriteFailure::kPortGone);
}

void CTcpPortPosix::Close() {
    MarkClosing();
    if (!m_fd) return;
    m_reader.Stop();
    m_fd.Reset();
}

}  // namespace

std::unique_ptr<IPort> OpenTcpPort(const GatewayAddress& address, uint32_t connectTimeoutMs,
                                   ICommOwner* owner, PortError& error) {
    UniqueFd socket = ConnectWithin(address, connectTimeoutMs, error);
    if (!socket) return nullptr;
    auto port = std::make_unique<CTcpPortPosix>(owner, address.kind);
    if (!port->Start(std::move(socket), error)) return nullptr;
    return port;
}

}  // namespace torvane
