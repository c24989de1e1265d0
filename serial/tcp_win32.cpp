// A TCP connection to a gateway on Windows: connected through Winsock within the time-out
// with TCP_NODELAY set, and the reader thread (SocketWatchProc) that hands every received
// chunk to the owner. Not for Modbus, nor for COM ports (comm_win32.cpp); the POSIX
// connection lives in tcp_posix.cpp.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "platform/win_text.h"
#include "serial/comm.h"
#include "serial/handles_win32.h"
#include "serial/port.h"

namespace torvane {

namespace {

// A write that has not gone out after this long counts as done, as on a COM port.
constexpr DWORD kWriteTimeoutMs = 1000;

// Winsock is started once for the process and never stopped: gateways may be opened any
// number of times, and the process's end releases it. 0, or the error WSAStartup gave.
int StartWinsock() {
    static const int result = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    return result;
}

// Waits up to `left` for a non-blocking socket to become writable (`failed` set: or to fail).
// 1 ready, 0 out of time, SOCKET_ERROR as select() fails.
int WaitForSocket(SOCKET s, std::chrono::milliseconds left, fd_set* failed = nullptr) {
    if (left.count() <= 0) return 0;
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(s, &writable);
    if (failed) {
        FD_ZERO(failed);
        FD_SET(s, failed);
    }
    timeval limit{};
    limit.tv_sec = static_cast<long>(left.count() / 1000);
    limit.tv_usec = static_cast<long>(left.count() % 1000) * 1000;
    return ::select(0, nullptr, &writable, failed, &limit);
}

std::chrono::milliseconds Left(std::chrono::steady_clock::time_point deadline) {
    return std::chrono::ceil<std::chrono::milliseconds>(deadline -
                                                        std::chrono::steady_clock::now());
}

PortErrorKind KindOf(int error) {
    switch (error) {
        case WSAECONNREFUSED:
            return PortErrorKind::kRefused;
        case WSAENETUNREACH:
        case WSAEHOSTUNREACH:
        case WSAENETDOWN:
        case WSAEHOSTDOWN:
            return PortErrorKind::kUnreachable;
        case WSAETIMEDOUT:
            return PortErrorKind::kTimedOut;
        case WSAEACCES:
            return PortErrorKind::kAccessDenied;
        case WSAHOST_NOT_FOUND:
        case WSANO_DATA:
            return PortErrorKind::kNotFound;
        default:
            return PortErrorKind::kOther;
    }
}

// Connects to the gateway within `limitMs` (all of its addresses together); the socket is
// left non-blocking with TCP_NODELAY set. On failure, returns no socket and says why in
// `error`.
UniqueSocket ConnectWithin(const GatewayAddress& address, uint32_t limitMs, PortError& error) {
    if (const int started = StartWinsock(); started != 0) {
        error.kind = PortErrorKind::kOther;
        error.reason = SystemErrorText(static_cast<DWORD>(started));
        return {};
    }
    ADDRINFOW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    ADDRINFOW* found = nullptr;
    const int lookup = ::GetAddrInfoW(Utf8ToWide(address.host).c_str(),
                                      std::to_wstring(address.port).c_str(), &hints, &found);
    if (lookup != 0) {
        error.kind = KindOf(lookup) == PortErrorKind::kNotFound ? PortErrorKind::kNotFound
                                                                : PortErrorKind::kOther;
        error.reason = "cannot find the host '" + address.host +
                       "': " + SystemErrorText(static_cast<DWORD>(lookup));
        return {};
    }
    const std::unique_ptr<ADDRINFOW, decltype(&::FreeAddrInfoW)> addresses(found, &::FreeAddrInfoW);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (const ADDRINFOW* to = found; to; to = to->ai_next) {
        UniqueSocket s(::socket(to->ai_family, to->ai_socktype, to->ai_protocol));
        if (!s) {
            const int why = ::WSAGetLastError();
            error.kind = KindOf(why);
            error.reason = SystemErrorText(static_cast<DWORD>(why));
            continue;
        }
        u_long nonBlocking = 1;
        int result = ::ioctlsocket(s.Get(), FIONBIO, &nonBlocking) == 0 ? 0 : ::WSAGetLastError();
        bool timedOut = false;
        if (result == 0 && ::connect(s.Get(), to->ai_addr, static_cast<int>(to->ai_addrlen)) != 0) {
            result = ::WSAGetLastError();
            if (result == WSAEWOULDBLOCK) {
                fd_set failed;
                const int ready = WaitForSocket(s.Get(), Left(deadline), &failed);
                timedOut = ready == 0;
                if (ready == SOCKET_ERROR) {
                    result = ::WSAGetLastError();
                } else if (ready > 0 && failed.fd_count != 0) {
                    int why = 0;
                    int length = sizeof why;
                    ::getsockopt(s.Get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&why),
                                 &length);
                    result = why != 0 ? why : WSAECONNREFUSED;
                } else if (ready > 0) {
                    result = 0;
                }
            }
        }
        if (result == 0 && !timedOut) {
            const BOOL on = TRUE;
            ::setsockopt(s.Get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                         sizeof on);
            return s;
        }
        if (timedOut) {
            error.kind = PortErrorKind::kTimedOut;
            error.reason = "no connection within " + std::to_string(limitMs) + " ms";
        } else {
            error.kind = KindOf(result);
            error.reason = SystemErrorText(static_cast<DWORD>(result));
        }
    }
    return {};
}

class CTcpPortWin32 final : public IPort {
  public:
    CTcpPortWin32(ICommOwner* owner, PortKind kind) : IPort(owner), m_kind(kind) {}
    ~CTcpPortWin32() override { Close(); }

    PortKind Kind() const override { return m_kind; }
    // Takes the connected socket and starts the reader; false with `error` filled in.
    bool Start(UniqueSocket socket, PortError& error);
    void PurgeInput() override;
    void Write(std::span<const uint8_t> bytes) override;
    void Close() override;

  private:
    static DWORD WINAPI SocketWatchProc(LPVOID parameter);
    void WatchLoop();

    const PortKind m_kind;
    // Opened and closed by the owner's thread; the reader thread uses them while it runs,
    // and Close lets it end before closing them.
    UniqueSocket m_socket;
    UniqueHandle m_netEvent;   // signalled by Winsock when bytes or the end have come
    UniqueHandle m_stopEvent;  // set by the owner's thread to end the reader's waits
    UniqueHandle m_thread;     // the reader; owner's thread only
};

bool CTcpPortWin32::Start(UniqueSocket socket, PortError& error) {
    const auto fail = [&] {
        const DWORD code = ::GetLastError();
        error.kind = PortErrorKind::kOther;
        error.reason = SystemErrorText(code);
        m_socket.Reset();
        return false;
    };
    m_stopEvent.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    m_netEvent.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!m_stopEvent || !m_netEvent ||
        ::WSAEventSelect(socket.Get(), m_netEvent.Get(), FD_READ | FD_CLOSE) != 0)
        return fail();
    m_socket = std::move(socket);
    MarkOpen();
    m_thread.Reset(::CreateThread(nullptr, 0, &SocketWatchProc, this, 0, nullptr));
    if (!m_thread) {
        MarkNotOpen();
        return fail();
    }
    return true;
}

DWORD WINAPI CTcpPortWin32::SocketWatchProc(LPVOID parameter) {
    static_cast<CTcpPortWin32*>(parameter)->WatchLoop();
    return 1;
}

void CTcpPortWin32::WatchLoop() {
    const SOCKET s = m_socket.Get();
    uint8_t buffer[kMaxChunkBytes];
    bool lost = false;
    while (IsConnected() && !lost) {
        const HANDLE waits[2] = {m_netEvent.Get(), m_stopEvent.Get()};
        if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) break;
        if (!IsConnected()) break;
        WSANETWORKEVENTS happened{};
        if (::WSAEnumNetworkEvents(s, m_netEvent.Get(), &happened) != 0) {
            lost = true;
            break;
        }
        // Everything that has come goes out now, each chunk handled before the next is
        // read. Winsock reports a closed connection only once, so it is read to its end
        // here: recv() gives 0 after the last byte of a close, an error after a reset.
        for (;;) {
            const int n = ::recv(s, reinterpret_cast<char*>(buffer), sizeof buffer, 0);
            if (n > 0) {
                Deliver({buffer, static_cast<size_t>(n)});
                if (!IsConnected()) break;
                continue;
            }
            // Nothing to read after a wake-up is no loss: a PurgeInput took the bytes first.
            if (n == 0 || ::WSAGetLastError() != WSAEWOULDBLOCK) lost = true;
            break;
        }
        if (happened.lNetworkEvents & FD_CLOSE) lost = true;
    }
    if (lost) ReportLost();
}

void CTcpPortWin32::PurgeInput() {
    if (!m_socket) return;
    // A socket has no queue to clear: read what has come and drop it, without waiting (the
    // socket does not block), and no more than was there. A close that came too stays for
    // the reader, which Winsock has already told.
    u_long queued = 0;
    if (::ioctlsocket(m_socket.Get(), FIONREAD, &queued) != 0) return;
    char dropped[512];
    while (queued > 0) {
        const int n = ::recv(m_socket.Get(), dropped,
                             static_cast<int>(std::min<u_long>(sizeof dropped, queued)), 0);
        if (n <= 0) break;
        queued -= static_cast<u_long>(n);
    }
}

void CTcpPortWin32::Write(std::span<const uint8_t> bytes) {
    // A connection the gateway has closed may still take a write or two before the reset
    // comes back: once the reader has found it gone, say so at once.
    bool failed = !m_socket || Lost();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kWriteTimeoutMs);
    size_t done = 0;
    while (!failed && done < bytes.size()) {
        const int n = ::send(m_socket.Get(), reinterpret_cast<const char*>(bytes.data()) + done,
                             static_cast<int>(bytes.size() - done), 0);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (::WSAGetLastError() != WSAEWOULDBLOCK) {
            failed = true;
            break;
        }
        // As on the line: a write that runs out of time counts as done, and the answer that
        // does not come tells the rest.
        const int ready = WaitForSocket(m_socket.Get(), Left(deadline));
        if (ready == 0) break;
        if (ready == SOCKET_ERROR) failed = true;
    }
    if (failed && Owner()) Owner()->WriteFailed(WriteFailure::kPortGone);
}

void CTcpPortWin32::Close() {
    MarkClosing();
    if (!m_socket) return;
    ::SetEvent(m_stopEvent.Get());
    if (m_thread) {
        // As for the COM port: the reader's socket must outlive the reader.
        WaitServingSentMessages(m_thread.Get());
        m_thread.Reset();
    }
    m_socket.Reset();
    m_netEvent.Reset();
}

}  // namespace

std::unique_ptr<IPort> OpenTcpPort(const GatewayAddress& address, uint32_t connectTimeoutMs,
                                   ICommOwner* owner, PortError& error) {
    UniqueSocket socket = ConnectWithin(address, connectTimeoutMs, error);
    if (!socket) return nullptr;
    auto port = std::make_unique<CTcpPortWin32>(owner, address.kind);
    if (!port->Start(std::move(socket), error)) return nullptr;
    return port;
}

}  // namespace torvane
