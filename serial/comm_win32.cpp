// The port on Windows: a COM port opened for overlapped I/O with the line settings, or a
// Winsock connection to a gateway; the reader threads (CommWatchProc for the COM port,
// SocketWatchProc for a connection) that hand every received chunk to the owner, and the
// writer. Not for Modbus; the POSIX port lives in comm_posix.cpp.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/win_text.h"
#include "serial/comm.h"
#include "serial/comm_win32.h"
#include "serial/reader_step.h"

namespace torvane {

namespace {

constexpr char kIoPendingTrace[] = "\n\rIO Pending";

constexpr DWORD kQueueSize = 4096;
constexpr DWORD kAllCommEvents =
    EV_RXCHAR | EV_RXFLAG | EV_TXEMPTY | EV_CTS | EV_DSR | EV_RLSD | EV_BREAK | EV_ERR | EV_RING;
static_assert(comm_event::kRxChar == EV_RXCHAR && comm_event::kRxFlag == EV_RXFLAG &&
              comm_event::kTxEmpty == EV_TXEMPTY && comm_event::kCts == EV_CTS &&
              comm_event::kDsr == EV_DSR && comm_event::kRlsd == EV_RLSD &&
              comm_event::kBreak == EV_BREAK && comm_event::kErr == EV_ERR &&
              comm_event::kRing == EV_RING);
constexpr DWORD kPurgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
// Longest pause between looks at the input queue when neither the driver's event wait nor
// a one-byte read waits (below, in CommWatchProc): short enough for an answer not to lag
// noticeably, long enough for the thread to cost next to nothing.
constexpr DWORD kMaxPollPauseMs = 20;
// A write that has not gone out after this long counts as done.
constexpr DWORD kWriteTimeoutMs = 1000;

// Move-only owner of a kernel handle. CreateEvent and CreateThread fail with NULL but
// CreateFile with INVALID_HANDLE_VALUE; both are kept as "no handle".
class UniqueHandle {
  public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE h) { Reset(h); }
    UniqueHandle(UniqueHandle&& other) noexcept : m_h(std::exchange(other.m_h, nullptr)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) Reset(std::exchange(other.m_h, nullptr));
        return *this;
    }
    ~UniqueHandle() { Reset(); }
    HANDLE Get() const { return m_h; }
    explicit operator bool() const { return m_h != nullptr; }
    void Reset(HANDLE h = nullptr) {
        if (m_h) ::CloseHandle(m_h);
        m_h = h == INVALID_HANDLE_VALUE ? nullptr : h;
    }

  private:
    HANDLE m_h = nullptr;
};

// Move-only owner of a Winsock socket.
class UniqueSocket {
  public:
    UniqueSocket() = default;
    explicit UniqueSocket(SOCKET s) : m_s(s) {}
    UniqueSocket(UniqueSocket&& other) noexcept : m_s(std::exchange(other.m_s, INVALID_SOCKET)) {}
    UniqueSocket& operator=(UniqueSocket&& other) noexcept {
        if (this != &other) Reset(std::exchange(other.m_s, INVALID_SOCKET));
        return *this;
    }
    ~UniqueSocket() { Reset(); }
    SOCKET Get() const { return m_s; }
    explicit operator bool() const { return m_s != INVALID_SOCKET; }
    void Reset(SOCKET s = INVALID_SOCKET) {
        if (m_s != INVALID_SOCKET) ::closesocket(m_s);
        m_s = s;
    }

  private:
    SOCKET m_s = INVALID_SOCKET;
};

// The system's own words for an error code, without the line break it ends with.
std::string SystemErrorText(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string result;
    if (length != 0 && text) {
        result = WideToUtf8(std::wstring_view(text, length));
        while (!result.empty() && (result.back() == '\n' || result.back() == '\r' ||
                                   result.back() == ' ' || result.back() == '.'))
            result.pop_back();
    }
    if (text) ::LocalFree(text);
    return result.empty() ? "error " + std::to_string(error) : result;
}

// "COM1" to "COM9" open by their plain names; from COM10 on only the device namespace
// knows them.
std::wstring DevicePath(const std::string& name) {
    if (name.size() > 4 && (name.compare(0, 3, "COM") == 0 || name.compare(0, 3, "com") == 0) &&
        std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return L"\\\\.\\" + Utf8ToWide(name);
    return Utf8ToWide(name);
}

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

// Connects to the gateway within `limitMs` (all of its addresses together); the socket is
// left non-blocking with TCP_NODELAY set. On failure, returns no socket and says why in
// `error`.
UniqueSocket ConnectWithin(const GatewayAddress& address, uint32_t limitMs, std::string& error) {
    if (const int started = StartWinsock(); started != 0) {
        error = SystemErrorText(static_cast<DWORD>(started));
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
        error = "cannot find the host '" + address.host +
                "': " + SystemErrorText(static_cast<DWORD>(lookup));
        return {};
    }
    const std::unique_ptr<ADDRINFOW, decltype(&::FreeAddrInfoW)> addresses(found, &::FreeAddrInfoW);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (const ADDRINFOW* to = found; to; to = to->ai_next) {
        UniqueSocket s(::socket(to->ai_family, to->ai_socktype, to->ai_protocol));
        if (!s) {
            error = SystemErrorText(static_cast<DWORD>(::WSAGetLastError()));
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
        error = timedOut ? "no connection within " + std::to_string(limitMs) + " ms"
                         : SystemErrorText(static_cast<DWORD>(result));
    }
    return {};
}

// Waits for the reader thread to end while still serving messages sent to this thread:
// a window owner's HandOff is a SendMessage to the very thread that is closing. The
// message may already be waiting, and already seen by the caller's own GetQueueStatus or
// PeekMessage, which a plain MsgWait would not wake for: hence MWMO_INPUTAVAILABLE.
// There is no time limit: the owner's handling of a chunk may show a modal message box
// and take as long as the user does, and the reader's handles must outlive the reader.
void WaitServingSentMessages(HANDLE thread) {
    for (;;) {
        MSG msg;
        ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);  // runs them
        const DWORD result = ::MsgWaitForMultipleObjectsEx(1, &thread, INFINITE, QS_SENDMESSAGE,
                                                           MWMO_INPUTAVAILABLE);
        if (result != WAIT_OBJECT_0 + 1)
            return;  // ended (or the handle is bad: nothing to wait for)
    }
}

}  // namespace

struct CComm::Impl {
    // Opened and closed by the owner's thread. The reader thread uses comm (or socket)
    // while it runs; CloseConnection lets it end before closing the handle. At most one
    // of the two is open.
    UniqueHandle comm;
    UniqueSocket socket;
    // Signalled by Winsock when the connection has brought bytes or has ended; made anew
    // by every open of a gateway.
    UniqueHandle netEvent;
    // Every read (reader thread) and every write (owner's thread) has its own record and
    // manual-reset event, so a write may run while the reader waits.
    OVERLAPPED osRead{};
    OVERLAPPED osWrite{};
    UniqueHandle readEvent;
    UniqueHandle writeEvent;
    // Set by the owner's thread to end the reader's waits; made anew by every open.
    UniqueHandle stopEvent;
    UniqueHandle thread;  // the reader; owner's thread only
    // The reader has switched the port's reads to waiting ones (WaitForByte). Reader
    // thread only; reset by every open.
    bool waitingReads = false;

    bool Open() const { return comm || socket; }

    static DWORD WINAPI CommWatchProc(LPVOID parameter);
    static DWORD WINAPI SocketWatchProc(LPVOID parameter);
    // Reads and delivers everything queued; firstByte (0-255) is delivered ahead of it.
    static bool DrainQueue(CComm& comm, int firstByte = -1);
    // Where comm events say nothing: waits in an overlapped one-byte read until a byte
    // comes or the port closes. Returns the byte, -1 when closing, -2 when the read failed.
    static int WaitForByte(CComm& comm, HANDLE event);
};

CComm::CComm() : m_impl(std::make_unique<Impl>()) {}

CComm::~CComm() { DestroyComm(); }

void CComm::SetNotifyWindow(ICommOwner* owner) { m_hNotifyWnd = owner; }

int CComm::OpenComPort(const PortSettings& settings) {
    return OpenNamed("COM" + std::to_string(settings.port));
}

int CComm::OpenPortByName(const std::string& name) {
    return IsGatewayAddress(name) ? OpenGateway(name) : OpenNamed(name);
}

int CComm::OpenGateway(const std::string& text) {
    Impl& self = *m_impl;
    if (self.Open()) CloseConnection();
    std::string why;
    const std::optional<GatewayAddress> address = ParseGatewayAddress(text, &why);
    UniqueSocket s = address ? ConnectWithin(*address, m_connectTimeoutMs, why) : UniqueSocket();
    if (!s) {
        m_strLastError = text + ": " + why;
        return 0;
    }
    self.stopEvent.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    self.netEvent.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!self.stopEvent || !self.netEvent ||
        ::WSAEventSelect(s.Get(), self.netEvent.Get(), FD_READ | FD_CLOSE) != 0) {
        m_strLastError = text + ": " + SystemErrorText(::GetLastError());
        return 0;
    }
    self.socket = std::move(s);
    m_strLastError.clear();
    m_bLost.store(false, std::memory_order_release);
    m_bConnected.store(1, std::memory_order_release);
    if (m_hNotifyWnd) m_hNotifyWnd->PortOpened();
    self.thread.Reset(::CreateThread(nullptr, 0, &Impl::SocketWatchProc, this, 0, nullptr));
    if (!self.thread) {
        m_strLastError = text + ": " + SystemErrorText(::GetLastError());
        m_bConnected.store(0, std::memory_order_release);
        self.socket.Reset();
        return 0;
    }
    m_kind = address->kind;
    return 1;
}

int CComm::OpenNamed(const std::string& name) {
    Impl& self = *m_impl;
    if (self.Open()) CloseConnection();
    if (!IsSupported(m_line)) {
        m_strLastError = "Opening '" + name + "': unsupported line settings " + Describe(m_line);
        return 0;
    }

    // Fresh events for every open; those of an earlier open go now.
    self.osRead = {};
    self.osWrite = {};
    self.readEvent.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    self.writeEvent.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    self.stopEvent.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!self.readEvent || !self.writeEvent || !self.stopEvent) {
        m_strLastError = "Opening '" + name + "': " + SystemErrorText(::GetLastError());
        self.readEvent.Reset();
        self.writeEvent.Reset();
        self.stopEvent.Reset();
        return 0;
    }
    self.osRead.hEvent = self.readEvent.Get();
    self.osWrite.hEvent = self.writeEvent.Get();

    const std::wstring path = DevicePath(name);
    self.comm.Reset(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED,
                                  nullptr));
    if (!self.comm) {
        m_strLastError = "Opening '" + name + "': " + SystemErrorText(::GetLastError());
        return 0;
    }
    const HANDLE h = self.comm.Get();
    ::SetCommMask(h, EV_RXCHAR);
    ::SetupComm(h, kQueueSize, kQueueSize);
    ::PurgeComm(h, kPurgeAll);
    // Reads return at once with what is queued; the reader's comm-event wait does the
    // waiting. A write that cannot finish in a second counts as done.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.WriteTotalTimeoutConstant = kWriteTimeoutMs;
    ::SetCommTimeouts(h, &timeouts);
    self.waitingReads = false;

    if (SetupConnection() != 1) {
        m_strLastError = "Opening '" + name + "': " + SystemErrorText(::GetLastError());
        m_bConnected.store(0, std::memory_order_release);
        self.comm.Reset();
        return 0;
    }
    m_strLastError.clear();
    m_bLost.store(false, std::memory_order_release);
    m_bConnected.store(1, std::memory_order_release);
    if (m_hNotifyWnd) m_hNotifyWnd->PortOpened();
    self.thread.Reset(::CreateThread(nullptr, 0, &Impl::CommWatchProc, this, 0, nullptr));
    if (!self.thread) {
        m_strLastError = "Opening '" + name + "': " + SystemErrorText(::GetLastError());
        m_bConnected.store(0, std::memory_order_release);
        self.comm.Reset();
        return 0;
    }
    m_kind = PortKind::kSerial;
    return 1;
}

void ConfigureDcb(DCB& dcb, const LineSettings& line) {
    dcb.BaudRate = line.baud;  // the CBR_ constants are the rates themselves
    dcb.ByteSize = 8;
    dcb.Parity = line.parity == Parity::kEven  ? EVENPARITY
                 : line.parity == Parity::kOdd ? ODDPARITY
                                               : NOPARITY;
    dcb.StopBits = line.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = TRUE;  // parity checking on, even where no parity bit is sent
    // Every flow and error field is set, not left as the last program had it: a line with
    // no handshake, and one framing error must not make the next write fail (fAbortOnError).
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = FALSE;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.XonLim = 100;
    dcb.XoffLim = 100;
}

int CComm::SetupConnection() {
    if (m_impl->socket) return 1;  // a connection has no line to set
    if (!IsSupported(m_line)) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(m_impl->comm.Get(), &dcb)) return 0;
    ConfigureDcb(dcb, m_line);
    return ::SetCommState(m_impl->comm.Get(), &dcb) ? 1 : 0;
}

uint32_t CComm::ReadCommBlock(uint8_t* buffer, uint32_t max) {
    Impl& self = *m_impl;
    if (self.socket) {
        const int n = ::recv(self.socket.Get(), reinterpret_cast<char*>(buffer),
                             static_cast<int>(std::min<uint32_t>(max, kMaxChunkBytes)), 0);
        return n > 0 ? static_cast<uint32_t>(n) : 0;
    }
    const HANDLE h = self.comm.Get();
    if (!h) return 0;
    DWORD errors = 0;
    COMSTAT status{};
    if (!::ClearCommError(h, &errors, &status)) return 0;
    DWORD n = std::min<DWORD>(max, status.cbInQue);
    if (n == 0) return 0;

    if (::ReadFile(h, buffer, n, &n, &self.osRead)) return n;
    if (::GetLastError() != ERROR_IO_PENDING) {
        ::ClearCommError(h, &errors, &status);
        return 0;
    }
    ::OutputDebugStringA(kIoPendingTrace);
    // Bytes already queued should come at once; if the driver disagrees, a close must
    // still be able to end the wait.
    const HANDLE waits[2] = {self.osRead.hEvent, self.stopEvent.Get()};
    if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0)
        ::CancelIoEx(h, &self.osRead);
    n = 0;
    if (::GetOverlappedResult(h, &self.osRead, &n, TRUE)) return n;
    ::ClearCommError(h, &errors, &status);
    return n;
}

// Hands over everything queued, in chunks the owner's buffer can hold, each handled
// before the next is read. True when anything came.
bool CComm::Impl::DrainQueue(CComm& comm, int firstByte) {
    uint8_t buffer[sizeof(CComm::m_rxChunk)];
    bool delivered = false;
    while (comm.IsConnected()) {
        // A byte already taken by the reader's own wait goes first, in the same chunk.
        uint32_t n = 0;
        if (firstByte >= 0) buffer[n++] = static_cast<uint8_t>(firstByte);
        n += comm.ReadCommBlock(buffer + n, kMaxChunkBytes - n);
        firstByte = -1;
        if (n == 0) break;
        delivered = true;
        comm.DeliverChunk(buffer, n);
    }
    return delivered;
}

int CComm::Impl::WaitForByte(CComm& comm, HANDLE event) {
    Impl& self = *comm.m_impl;
    const HANDLE h = self.comm.Get();
    // Reads that wait for their bytes (all read time-outs zero). Only this thread reads,
    // and it never asks for more than is queued, so its other reads still return at once.
    COMMTIMEOUTS waiting{};
    waiting.WriteTotalTimeoutConstant = kWriteTimeoutMs;
    if (!self.waitingReads) {
        if (!::SetCommTimeouts(h, &waiting)) return -2;
        self.waitingReads = true;
    }
    OVERLAPPED os{};
    os.hEvent = event;
    ::ResetEvent(event);
    uint8_t byte = 0;
    DWORD got = 0;
    if (!::ReadFile(h, &byte, 1, &got, &os)) {
        if (::GetLastError() != ERROR_IO_PENDING) return -2;
        const HANDLE waits[2] = {event, self.stopEvent.Get()};
        if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
            // Closing. The read must be over before its record on this stack goes.
            ::CancelIoEx(h, &os);
            ::GetOverlappedResult(h, &os, &got, TRUE);
            return -1;
        }
        if (!::GetOverlappedResult(h, &os, &got, FALSE)) return -2;
    }
    if (!comm.IsConnected()) return -1;
    return got == 1 ? byte : -2;
}

DWORD WINAPI CComm::Impl::CommWatchProc(LPVOID parameter) {
    auto* comm = static_cast<CComm*>(parameter);
    if (!comm) return static_cast<DWORD>(-1);
    Impl& self = *comm->m_impl;
    UniqueHandle waitEvent(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!waitEvent) {
        ::MessageBoxW(nullptr, L"Failed to create event for thread!", L"comm Error!",
                      MB_ICONEXCLAMATION | MB_OK);
        return 0;
    }
    const HANDLE h = self.comm.Get();
    if (!::SetCommMask(h, kAllCommEvents)) return 0;

    DWORD pauseMs = 1;
    bool lost = false;
    while (comm->IsConnected()) {
        OVERLAPPED os{};
        os.hEvent = waitEvent.Get();
        DWORD mask = 0;
        BOOL waited = ::WaitCommEvent(h, &mask, &os);
        if (!waited && ::GetLastError() == ERROR_IO_PENDING) {
            const HANDLE waits[2] = {os.hEvent, self.stopEvent.Get()};
            if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
                // Closing. The wait must be over before its record on this stack goes.
                ::CancelIoEx(h, &os);
                DWORD ignored = 0;
                ::GetOverlappedResult(h, &os, &ignored, TRUE);
                break;
            }
            DWORD ignored = 0;
            waited = ::GetOverlappedResult(h, &os, &ignored, FALSE);
        }
        if (!comm->IsConnected()) break;
        // Whatever the wait reported, what has arrived is read now: a line event that
        // comes with the bytes, or instead of their EV_RXCHAR, must not leave an answer in
        // the queue to be taken later for the next request's.
        DWORD errors = 0;
        COMSTAT status{};
        const bool statusOk = ::ClearCommError(h, &errors, &status) != 0;
        const ReaderStep step = NextReaderStep(waited != 0, mask, statusOk, status.cbInQue);
        if (step == ReaderStep::kPortGone) {
            lost = true;  // a port that cannot even report its errors: an unplugged adapter
            break;
        }
        if (step == ReaderStep::kRead) {
            DrainQueue(*comm);
            pauseMs = 1;
        } else if (step == ReaderStep::kSleepInRead) {
            // The driver's wait did not wait (Wine's, on a pseudo-terminal, ends it at once
            // with no event). The reader sleeps in a one-byte read instead, which the driver
            // completes as soon as a byte arrives. Only if even that read fails does it
            // pause before looking again, a little longer each time, so it never spins.
            const int first = WaitForByte(*comm, waitEvent.Get());
            if (first == -1) break;
            if (first >= 0) {
                DrainQueue(*comm, first);
                pauseMs = 1;
            } else {
                ::WaitForSingleObject(self.stopEvent.Get(), pauseMs);
                pauseMs = std::min(pauseMs * 2, kMaxPollPauseMs);
            }
        }
    }
    if (lost && comm->IsConnected()) {
        comm->m_bLost.store(true, std::memory_order_release);
        if (comm->m_hNotifyWnd) comm->m_hNotifyWnd->PortLost();
    }
    return 1;
}

DWORD WINAPI CComm::Impl::SocketWatchProc(LPVOID parameter) {
    auto* comm = static_cast<CComm*>(parameter);
    Impl& self = *comm->m_impl;
    const SOCKET s = self.socket.Get();
    uint8_t buffer[kMaxChunkBytes];
    bool lost = false;
    while (comm->IsConnected() && !lost) {
        const HANDLE waits[2] = {self.netEvent.Get(), self.stopEvent.Get()};
        if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) break;
        if (!comm->IsConnected()) break;
        WSANETWORKEVENTS happened{};
        if (::WSAEnumNetworkEvents(s, self.netEvent.Get(), &happened) != 0) {
            lost = true;
            break;
        }
        // Everything that has come goes out now, each chunk handled before the next is
        // read. Winsock reports a closed connection only once, so it is read to its end
        // here: recv() gives 0 after the last byte of a close, an error after a reset.
        for (;;) {
            const int n = ::recv(s, reinterpret_cast<char*>(buffer), sizeof buffer, 0);
            if (n > 0) {
                comm->DeliverChunk(buffer, static_cast<uint32_t>(n));
                if (!comm->IsConnected()) break;
                continue;
            }
            // Nothing to read after a wake-up is no loss: a PurgeInput took the bytes first.
            if (n == 0 || ::WSAGetLastError() != WSAEWOULDBLOCK) lost = true;
            break;
        }
        if (happened.lNetworkEvents & FD_CLOSE) lost = true;
    }
    if (lost && comm->IsConnected()) {
        comm->m_bLost.store(true, std::memory_order_release);
        if (comm->m_hNotifyWnd) comm->m_hNotifyWnd->PortLost();
    }
    return 1;
}

void CComm::PurgeInput() {
    Impl& self = *m_impl;
    if (self.socket) {
        // A socket has no queue to clear: read what has come and drop it, without waiting
        // (the socket does not block), and no more than was there. A close that came too
        // stays for the reader, which Winsock has already told.
        u_long queued = 0;
        if (::ioctlsocket(self.socket.Get(), FIONREAD, &queued) != 0) return;
        char dropped[512];
        while (queued > 0) {
            const int n = ::recv(self.socket.Get(), dropped,
                                 static_cast<int>(std::min<u_long>(sizeof dropped, queued)), 0);
            if (n <= 0) break;
            queued -= static_cast<u_long>(n);
        }
        return;
    }
    if (self.comm) ::PurgeComm(self.comm.Get(), PURGE_RXCLEAR);
}

int CComm::WriteCommBlock(const uint8_t* bytes, uint32_t length) {
    Impl& self = *m_impl;
    if (self.socket) {
        // A connection the gateway has closed may still take a write or two before the
        // reset comes back: once the reader has found it gone, say so at once.
        bool failed = Lost();
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kWriteTimeoutMs);
        uint32_t done = 0;
        while (!failed && done < length) {
            const int n = ::send(self.socket.Get(), reinterpret_cast<const char*>(bytes) + done,
                                 static_cast<int>(length - done), 0);
            if (n > 0) {
                done += static_cast<uint32_t>(n);
                continue;
            }
            if (::WSAGetLastError() != WSAEWOULDBLOCK) {
                failed = true;
                break;
            }
            // As on the line: a write that runs out of time counts as done, and the answer
            // that does not come tells the rest.
            const int ready = WaitForSocket(self.socket.Get(), Left(deadline));
            if (ready == 0) break;
            if (ready == SOCKET_ERROR) failed = true;
        }
        if (failed && m_hNotifyWnd) m_hNotifyWnd->WriteFailed(WriteFailure::kPortGone);
        return 1;
    }
    const HANDLE h = self.comm ? self.comm.Get() : INVALID_HANDLE_VALUE;
    DWORD written = 0;
    if (::WriteFile(h, bytes, length, &written, &self.osWrite)) return 1;

    DWORD errors = 0;
    COMSTAT status{};
    if (::GetLastError() == ERROR_IO_PENDING) {
        ::OutputDebugStringA(kIoPendingTrace);
        for (;;) {
            if (::GetOverlappedResult(h, &self.osWrite, &written, TRUE)) return 1;
            if (::GetLastError() == ERROR_IO_INCOMPLETE) continue;
            const bool broken = !::ClearCommError(h, &errors, &status) || errors != 0;
            if (broken && m_hNotifyWnd) m_hNotifyWnd->WriteFailed(WriteFailure::kWriteAborted);
            return 1;
        }
    }
    const bool broken = !::ClearCommError(h, &errors, &status) || errors != 0;
    if (broken && m_hNotifyWnd) m_hNotifyWnd->WriteFailed(WriteFailure::kPortGone);
    return 1;
}

int CComm::CloseConnection() {
    Impl& self = *m_impl;
    m_bConnected.store(0, std::memory_order_release);
    if (!self.Open()) return 1;
    if (m_hNotifyWnd) m_hNotifyWnd->PortClosing();
    if (self.socket) {
        ::SetEvent(self.stopEvent.Get());
        if (self.thread) {
            // As for the COM port: the reader's socket must outlive the reader.
            WaitServingSentMessages(self.thread.Get());
            self.thread.Reset();
        }
        self.socket.Reset();
        self.netEvent.Reset();
        return 1;
    }
    const HANDLE h = self.comm.Get();
    ::SetCommMask(h, 0);  // ends a pending comm-event wait
    ::SetEvent(self.stopEvent.Get());
    if (self.thread) {
        // The reader ends at its next look at the stop event; only then do its handles go.
        WaitServingSentMessages(self.thread.Get());
        self.thread.Reset();
    }
    ::EscapeCommFunction(h, CLRDTR);
    ::EscapeCommFunction(h, CLRRTS);
    ::PurgeComm(h, kPurgeAll);
    self.comm.Reset();
    return 1;
}

void CComm::DestroyComm() {
    if (!m_impl) return;
    if (m_impl->Open()) CloseConnection();
    m_impl->readEvent.Reset();
    m_impl->writeEvent.Reset();
    m_impl->stopEvent.Reset();
}

}  // namespace torvane
