// The serial port on Windows: a COM port opened for overlapped I/O with the line settings,
// the reader thread (CommWatchProc) that hands every received chunk to the owner, and the
// writer. Not for Modbus, nor for gateways (tcp_win32.cpp); the POSIX port lives in
// comm_posix.cpp.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "platform/win_text.h"
#include "serial/comm.h"
#include "serial/comm_win32.h"
#include "serial/handles_win32.h"
#include "serial/port.h"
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

// "COM1" to "COM9" open by their plain names; from COM10 on only the device namespace
// knows them.
std::wstring DevicePath(const std::string& name) {
    if (name.size() > 4 && (name.compare(0, 3, "COM") == 0 || name.compare(0, 3, "com") == 0) &&
        std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return L"\\\\.\\" + Utf8ToWide(name);
    return Utf8ToWide(name);
}

PortErrorKind KindOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return PortErrorKind::kNotFound;
        // A COM port is opened for exclusive use: another program holding it is what
        // "access denied" means here.
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return PortErrorKind::kInUse;
        case ERROR_INVALID_PARAMETER:
            return PortErrorKind::kSettingsNotSupported;
        default:
            return PortErrorKind::kOther;
    }
}

class CSerialPortWin32 final : public IPort {
  public:
    using IPort::IPort;
    ~CSerialPortWin32() override { Close(); }

    PortKind Kind() const override { return PortKind::kSerial; }
    // Opens, sets the line and starts the reader; false with `error` filled in.
    bool Open(const std::string& name, const LineSettings& line, PortError& error);
    void PurgeInput() override;
    void Write(std::span<const uint8_t> bytes) override;
    void Close() override;

  private:
    static DWORD WINAPI CommWatchProc(LPVOID parameter);
    void WatchLoop();
    uint32_t Read(uint8_t* buffer, uint32_t max);
    // Reads and delivers everything queued; firstByte (0-255) is delivered ahead of it.
    bool DrainQueue(int firstByte = -1);
    // Where comm events say nothing: waits in an overlapped one-byte read until a byte
    // comes or the port closes. Returns the byte, -1 when closing, -2 when the read failed.
    int WaitForByte(HANDLE event);

    // Opened and closed by the owner's thread. The reader thread uses m_comm while it
    // runs; Close lets it end before closing the handle.
    UniqueHandle m_comm;
    // Every read (reader thread) and every write (owner's thread) has its own record and
    // manual-reset event, so a write may run while the reader waits.
    OVERLAPPED m_osRead{};
    OVERLAPPED m_osWrite{};
    UniqueHandle m_readEvent;
    UniqueHandle m_writeEvent;
    UniqueHandle m_stopEvent;  // set by the owner's thread to end the reader's waits
    UniqueHandle m_thread;     // the reader; owner's thread only
    // The reader has switched the port's reads to waiting ones (WaitForByte). Reader
    // thread only.
    bool m_waitingReads = false;
};

bool CSerialPortWin32::Open(const std::string& name, const LineSettings& line, PortError& error) {
    const auto fail = [&](DWORD code) {
        error.kind = KindOf(code);
        error.reason = SystemErrorText(code);
        m_comm.Reset();
        return false;
    };
    m_readEvent.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    m_writeEvent.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    m_stopEvent.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!m_readEvent || !m_writeEvent || !m_stopEvent) return fail(::GetLastError());
    m_osRead.hEvent = m_readEvent.Get();
    m_osWrite.hEvent = m_writeEvent.Get();

    const std::wstring path = DevicePath(name);
    m_comm.Reset(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED,
                               nullptr));
    if (!m_comm) return fail(::GetLastError());
    const HANDLE h = m_comm.Get();
    ::SetCommMask(h, EV_RXCHAR);
    ::SetupComm(h, kQueueSize, kQueueSize);
    ::PurgeComm(h, kPurgeAll);
    // Reads return at once with what is queued; the reader's comm-event wait does the
    // waiting. A write that cannot finish in a second counts as done.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.WriteTotalTimeoutConstant = kWriteTimeoutMs;
    ::SetCommTimeouts(h, &timeouts);

    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(h, &dcb)) return fail(::GetLastError());
    ConfigureDcb(dcb, line);
    if (!::SetCommState(h, &dcb)) return fail(::GetLastError());

    MarkOpen();
    m_thread.Reset(::CreateThread(nullptr, 0, &CommWatchProc, this, 0, nullptr));
    if (!m_thread) {
        MarkNotOpen();
        return fail(::GetLastError());
    }
    return true;
}

uint32_t CSerialPortWin32::Read(uint8_t* buffer, uint32_t max) {
    const HANDLE h = m_comm.Get();
    if (!h) return 0;
    DWORD errors = 0;
    COMSTAT status{};
    if (!::ClearCommError(h, &errors, &status)) return 0;
    DWORD n = std::min<DWORD>(max, status.cbInQue);
    if (n == 0) return 0;

    if (::ReadFile(h, buffer, n, &n, &m_osRead)) return n;
    if (::GetLastError() != ERROR_IO_PENDING) {
        ::ClearCommError(h, &errors, &status);
        return 0;
    }
    ::OutputDebugStringA(kIoPendingTrace);
    // Bytes already queued should come at once; if the driver disagrees, a close must
    // still be able to end the wait.
    const HANDLE waits[2] = {m_osRead.hEvent, m_stopEvent.Get()};
    if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0)
        ::CancelIoEx(h, &m_osRead);
    n = 0;
    if (::GetOverlappedResult(h, &m_osRead, &n, TRUE)) return n;
    ::ClearCommError(h, &errors, &status);
    return n;
}

// Hands over everything queued, in chunks of at most kMaxChunkBytes, each handled before
// the next is read. True when anything came.
bool CSerialPortWin32::DrainQueue(int firstByte) {
    uint8_t buffer[kMaxChunkBytes];
    bool delivered = false;
    while (IsConnected()) {
        // A byte already taken by the reader's own wait goes first, in the same chunk.
        uint32_t n = 0;
        if (firstByte >= 0) buffer[n++] = static_cast<uint8_t>(firstByte);
        n += Read(buffer + n, kMaxChunkBytes - n);
        firstByte = -1;
        if (n == 0) break;
        delivered = true;
        Deliver({buffer, n});
    }
    return delivered;
}

int CSerialPortWin32::WaitForByte(HANDLE event) {
    const HANDLE h = m_comm.Get();
    // Reads that wait for their bytes (all read time-outs zero). Only this thread reads,
    // and it never asks for more than is queued, so its other reads still return at once.
    COMMTIMEOUTS waiting{};
    waiting.WriteTotalTimeoutConstant = kWriteTimeoutMs;
    if (!m_waitingReads) {
        if (!::SetCommTimeouts(h, &waiting)) return -2;
        m_waitingReads = true;
    }
    OVERLAPPED os{};
    os.hEvent = event;
    ::ResetEvent(event);
    uint8_t byte = 0;
    DWORD got = 0;
    if (!::ReadFile(h, &byte, 1, &got, &os)) {
        if (::GetLastError() != ERROR_IO_PENDING) return -2;
        const HANDLE waits[2] = {event, m_stopEvent.Get()};
        if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
            // Closing. The read must be over before its record on this stack goes.
            ::CancelIoEx(h, &os);
            ::GetOverlappedResult(h, &os, &got, TRUE);
            return -1;
        }
        if (!::GetOverlappedResult(h, &os, &got, FALSE)) return -2;
    }
    if (!IsConnected()) return -1;
    return got == 1 ? byte : -2;
}

DWORD WINAPI CSerialPortWin32::CommWatchProc(LPVOID parameter) {
    auto* port = static_cast<CSerialPortWin32*>(parameter);
    if (!port) return static_cast<DWORD>(-1);
    port->WatchLoop();
    return 1;
}

void CSerialPortWin32::WatchLoop() {
    UniqueHandle waitEvent(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!waitEvent) {
        ::MessageBoxW(nullptr, L"Failed to create event for thread!", L"comm Error!",
                      MB_ICONEXCLAMATION | MB_OK);
        return;
    }
    const HANDLE h = m_comm.Get();
    if (!::SetCommMask(h, kAllCommEvents)) return;

    DWORD pauseMs = 1;
    bool lost = false;
    while (IsConnected()) {
        OVERLAPPED os{};
        os.hEvent = waitEvent.Get();
        DWORD mask = 0;
        BOOL waited = ::WaitCommEvent(h, &mask, &os);
        if (!waited && ::GetLastError() == ERROR_IO_PENDING) {
            const HANDLE waits[2] = {os.hEvent, m_stopEvent.Get()};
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
        if (!IsConnected()) break;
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
            DrainQueue();
            pauseMs = 1;
        } else if (step == ReaderStep::kSleepInRead) {
            // The driver's wait did not wait (Wine's, on a pseudo-terminal, ends it at once
            // with no event). The reader sleeps in a one-byte read instead, which the driver
            // completes as soon as a byte arrives. Only if even that read fails does it
            // pause before looking again, a little longer each time, so it never spins.
            const int first = WaitForByte(waitEvent.Get());
            if (first == -1) break;
            if (first >= 0) {
                DrainQueue(first);
                pauseMs = 1;
            } else {
                ::WaitForSingleObject(m_stopEvent.Get(), pauseMs);
                pauseMs = std::min(pauseMs * 2, kMaxPollPauseMs);
            }
        }
    }
    if (lost) ReportLost();
}

void CSerialPortWin32::PurgeInput() {
    if (m_comm) ::PurgeComm(m_comm.Get(), PURGE_RXCLEAR);
}

void CSerialPortWin32::Write(std::span<const uint8_t> bytes) {
    const HANDLE h = m_comm ? m_comm.Get() : INVALID_HANDLE_VALUE;
    DWORD written = 0;
    if (::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, &m_osWrite))
        return;

    DWORD errors = 0;
    COMSTAT status{};
    if (::GetLastError() == ERROR_IO_PENDING) {
        ::OutputDebugStringA(kIoPendingTrace);
        for (;;) {
            if (::GetOverlappedResult(h, &m_osWrite, &written, TRUE)) return;
            if (::GetLastError() == ERROR_IO_INCOMPLETE) continue;
            const bool broken = !::ClearCommError(h, &errors, &status) || errors != 0;
            if (broken && Owner()) Owner()->WriteFailed(WriteFailure::kWriteAborted);
            return;
        }
    }
    const bool broken = !::ClearCommError(h, &errors, &status) || errors != 0;
    if (broken && Owner()) Owner()->WriteFailed(WriteFailure::kPortGone);
}

void CSerialPortWin32::Close() {
    MarkClosing();
    if (!m_comm) return;
    const HANDLE h = m_comm.Get();
    ::SetCommMask(h, 0);  // ends a pending comm-event wait
    ::SetEvent(m_stopEvent.Get());
    if (m_thread) {
        // The reader ends at its next look at the stop event; only then do its handles go.
        WaitServingSentMessages(m_thread.Get());
        m_thread.Reset();
    }
    ::EscapeCommFunction(h, CLRDTR);
    ::EscapeCommFunction(h, CLRRTS);
    ::PurgeComm(h, kPurgeAll);
    m_comm.Reset();
}

}  // namespace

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

std::string SerialPortName(int number) { return "COM" + std::to_string(number); }

std::unique_ptr<IPort> OpenSerialPort(const std::string& name, const LineSettings& line,
                                      ICommOwner* owner, PortError& error) {
    auto port = std::make_unique<CSerialPortWin32>(owner);
    if (!port->Open(name, line, error)) return nullptr;
    return port;
}

}  // namespace torvane
