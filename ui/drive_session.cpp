// CDriveSession: Connect and Disconnect, OPEN, the start of a pass, and the link's port,
// timer and clock on Win32, with the message-only window that brings the reader thread's
// chunks, a lost port and the time-outs to the dialog's thread.
// Not for what the user sees (drive_tool_dlg.cpp) or for the transfer (core/).
#include "ui/drive_session.h"

#include <algorithm>
#include <utility>

namespace torvane {

namespace {

// Sent by the reader thread with each received chunk (wParam = byte count); the reader
// waits until the session has handled it.
constexpr UINT kWmCommRxChar = WM_USER + 100;
// Posted by the reader thread when the port has gone away.
constexpr UINT kWmPortLost = WM_APP + 1;
// Posted while a search runs: reopen the port, or close it once the search has ended.
constexpr UINT kWmSearchStep = WM_APP + 2;
// The answer time-out's timer.
constexpr UINT_PTR kAnswerTimerId = 1;

constexpr wchar_t kWindowClass[] = L"TorvaneDriveSession";

}  // namespace

CDriveSession::CDriveSession(ISessionOwner& owner) : m_owner(owner), m_link(*this, *this) {
    ::QueryPerformanceFrequency(&m_clockFrequency);
}

CDriveSession::~CDriveSession() {
    // The reader thread calls into this object, so the port must close before the object
    // goes. A chunk still in flight finds no window and is dropped.
    m_hNotify.store(nullptr);
    m_comm.CloseConnection();
    m_comm.SetNotifyWindow(nullptr);
    if (m_hWnd) ::DestroyWindow(m_hWnd);
}

bool CDriveSession::Create() {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &CDriveSession::WindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kWindowClass;
    ::RegisterClassW(&windowClass);  // fails harmlessly for a second session
    m_hWnd = ::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance,
                               this);
    if (!m_hWnd) return false;
    m_hNotify.store(m_hWnd);
    m_comm.SetNotifyWindow(this);
    return true;
}

LRESULT CALLBACK CDriveSession::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<CDriveSession*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return ::DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
        case kWmCommRxChar: {
            // Bytes still in flight when the port was closed belong to no pass.
            if (!self->m_comm.IsConnected()) return 0;
            // The reader waits in SendMessage, so the bytes are still in its buffer.
            const auto& bytes = *reinterpret_cast<const std::span<const uint8_t>*>(lParam);
            if (self->m_doctor) {
                self->m_doctor->OnBytes(bytes);
                self->AfterSearchInput();
            } else {
                self->m_link.OnBytes(bytes);
            }
            return 0;
        }
        case kWmPortLost:
            if (self->m_doctor) {
                self->m_doctor->OnPortLost();
                self->AfterSearchInput();
            } else {
                self->m_link.OnPortLost();
            }
            return 0;
        case kWmSearchStep:
            self->SearchStep();
            return 0;
        case WM_TIMER:
            if (wParam != kAnswerTimerId) break;
            // One tick: the link sets the timer again if it still needs it (and knows a
            // tick that came before its time).
            ::KillTimer(hwnd, kAnswerTimerId);
            if (self->m_doctor) {
                self->m_doctor->OnTimer();
                self->AfterSearchInput();
            } else {
                self->m_link.OnTimer();
            }
            return 0;
        case WM_NCDESTROY:
            ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            self->m_hWnd = nullptr;
            break;
        default:
            break;
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

void CDriveSession::Configure(const ProgramSettings& settings) {
    m_settings = settings;
    ConfigureLink();
}

void CDriveSession::ConfigureLink() {
    LinkSettings link{m_settings.timeoutMs, m_settings.retries, m_settings.gapMs, m_settings.echo};
    // Framed for what the open port carries (Connect configures again once it has opened
    // one). A gateway hands back no echo of what was sent to it.
    if (m_comm.Kind() == PortKind::kModbusTcp) link.framing = Framing::kModbusTcp;
    if (m_comm.Kind() != PortKind::kSerial) link.echo = false;
    m_link.Configure(link);
}

bool CDriveSession::Connect(int portNumber) {
    m_comm.SetLineSettings(m_settings.line);
    m_link.Reset();
    // A gateway that does not answer holds the window up to the connect time-out (5 s).
    const std::string& gateway = m_settings.gateway;
    PortSettings port;
    port.port = static_cast<uint8_t>(portNumber);
    const PortOpenResult opened =
        gateway.empty() ? m_comm.OpenComPort(port) : m_comm.OpenPortByName(gateway);
    if (!opened) {
        m_lastError = opened.Error();
        return false;
    }
    m_lastError = {};
    ConfigureLink();  // framed for the port just opened
    StartTrace();
    return true;
}

// One trace for the program's run, whatever the port: each line names its transport. A
// trace that cannot be opened is no reason to refuse the drive; there is simply none.
void CDriveSession::StartTrace() {
    if (m_settings.trace.empty()) return;
    const char* transport = m_comm.Kind() == PortKind::kModbusTcp    ? "tcp"
                            : m_comm.Kind() == PortKind::kRtuOverTcp ? "rtu+tcp"
                                                                     : "serial";
    if (!m_trace) {
        if (!m_traceFile.Open(m_settings.trace)) return;
        m_trace = std::make_unique<CTraceWriter<CRotatingFile>>(m_traceFile, transport, NowUs());
    } else {
        m_trace->SetTransport(transport);
    }
    m_link.SetTrace(m_trace.get());
}

void CDriveSession::Disconnect() {
    // A pass cut off here waits for nothing any more: its time-out must not fire later and
    // bring OPEN back while no port is open, and bytes that still come (now or after a
    // reconnect) answer nothing.
    if (m_pass) m_pass->Disconnect();
    m_link.Reset();
    m_comm.CloseConnection();
}

bool CDriveSession::StartSearch(int portNumber, const std::string& gateway, IDoctorEvents& events) {
    if (m_doctor || Connected() || PassUnderWay()) return false;
    // Opened once as the settings have it, so a port that is not there says so at once.
    m_comm.SetLineSettings(m_settings.line);
    m_link.Reset();
    PortSettings port;
    port.port = static_cast<uint8_t>(portNumber);
    const PortOpenResult opened =
        gateway.empty() ? m_comm.OpenComPort(port) : m_comm.OpenPortByName(gateway);
    if (!opened) {
        m_lastError = opened.Error();
        return false;
    }
    m_lastError = {};
    m_searchPort = portNumber;
    DoctorSettings settings;
    if (m_comm.Kind() == PortKind::kSerial) settings.lines = SearchLines();
    if (m_comm.Kind() == PortKind::kModbusTcp) settings.framing = Framing::kModbusTcp;
    for (int u = 1; u <= 247; ++u)
        (u <= kUsualUnitCount ? settings.firstUnits : settings.laterUnits)
            .push_back(static_cast<uint8_t>(u));
    // The session is the search's port and timer as it is the link's (private bases, so
    // converted here, inside the class).
    IFramePort& frames = *this;
    IAnswerTimer& timer = *this;
    m_doctor = std::make_unique<CDoctor>(frames, timer, std::move(settings), events);
    m_doctor->Start();
    AfterSearchInput();
    return true;
}

void CDriveSession::StopSearch() {
    if (!m_doctor) return;
    StopTimer();
    m_comm.CloseConnection();
    m_doctor.reset();
    m_link.Reset();
}

void CDriveSession::AfterSearchInput() {
    if (m_doctor && (m_doctor->Waiting() || m_doctor->Ended()))
        ::PostMessageW(m_hWnd, kWmSearchStep, 0, 0);
}

void CDriveSession::SearchStep() {
    if (!m_doctor) return;
    if (m_doctor->Ended()) {
        StopSearch();
        return;
    }
    if (!m_doctor->Waiting()) return;
    const LineTrial& t = *m_doctor->WantedLine();
    m_comm.CloseConnection();
    m_comm.SetLineSettings({t.baud,
                            t.parity == LineParity::kEven  ? Parity::kEven
                            : t.parity == LineParity::kOdd ? Parity::kOdd
                                                           : Parity::kNone,
                            t.stopBits});
    PortSettings port;
    port.port = static_cast<uint8_t>(m_searchPort);
    const bool opened = static_cast<bool>(m_comm.OpenComPort(port));
    m_doctor->LineReady(opened);
    AfterSearchInput();
}

OpenResult CDriveSession::OpenFile(const std::string& utf8Path) {
    CloseFile();
    OpenResult opened = OpenParameterFile(m_fileStore, utf8Path);
    if (opened.file) m_file = std::move(opened.file);
    return opened;
}

void CDriveSession::CloseFile() {
    // A pass that ended keeps a reference to the file it went over: it goes first.
    m_pass.reset();
    m_chosen.reset();
    m_file.reset();
}

void CDriveSession::StartPass(PassKind kind, const PassOptions& options, IPassEvents& events) {
    if (!m_file) return;
    m_pass.reset();
    m_chosen.reset();
    m_pass = std::make_unique<CPass>(*m_file, kind, options, m_link, m_fileStore, events);
    m_pass->Start();
}

void CDriveSession::StartWriteOfLines(const std::vector<size_t>& lines, const PassOptions& options,
                                      IPassEvents& events) {
    if (!m_file) return;
    m_pass.reset();  // before the part it may still refer to
    m_chosen = ChooseLines(*m_file, lines);
    m_pass = std::make_unique<CPass>(m_chosen->file, PassKind::kWrite, options, m_link, m_fileStore,
                                     events);
    m_pass->Start();
}

bool CDriveSession::SaveReplacing(const std::string& utf8Path, const std::string& bytes) {
    return m_fileStore.SaveReplacing(utf8Path, bytes);
}

void CDriveSession::WriteCommBlock(const uint8_t* bytes, uint32_t length) {
    m_comm.WriteCommBlock(bytes, length);
}

uint64_t CDriveSession::NowUs() {
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    const uint64_t ticks = static_cast<uint64_t>(now.QuadPart);
    const uint64_t perSecond = static_cast<uint64_t>(m_clockFrequency.QuadPart);
    return ticks / perSecond * 1000000 + ticks % perSecond * 1000000 / perSecond;
}

void CDriveSession::StartTimerUntil(uint64_t dueUs) {
    const uint64_t now = NowUs();
    // Whole milliseconds, rounded up: a tick before the time is only set again.
    const uint64_t ms = dueUs > now ? (dueUs - now + 999) / 1000 : 0;
    ::SetTimer(m_hWnd, kAnswerTimerId, static_cast<UINT>(std::min<uint64_t>(ms, 0x7FFFFFFF)),
               nullptr);
}

void CDriveSession::StopTimer() {
    if (m_hWnd) ::KillTimer(m_hWnd, kAnswerTimerId);
}

void CDriveSession::HandOff(std::span<const uint8_t> bytes) {
    // Sent, not posted: the reader thread waits here until the chunk has been handled, so
    // its buffer stays as it is while the link reads it.
    if (const HWND hwnd = m_hNotify.load())
        ::SendMessageW(hwnd, kWmCommRxChar, 0, reinterpret_cast<LPARAM>(&bytes));
}

void CDriveSession::PortLost() {
    if (const HWND hwnd = m_hNotify.load()) ::PostMessageW(hwnd, kWmPortLost, 0, 0);
}

}  // namespace torvane
