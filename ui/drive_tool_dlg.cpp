// CDriveToolDlg: start-up, the Connect toggle, the window chores (About entry,
// minimised icon), and the engine's view, port, timer and serial owner on Win32.
// Not for OPEN, READ, WRITE or the answers: the engine (core/) does those.
#include "ui/drive_tool_dlg.h"

#include <algorithm>

#include "platform/win_text.h"
#include "ui/about_dialog.h"
#include "ui/file_dialog.h"
#include "ui/message_box.h"
#include "ui/port_list.h"
#include "ui/profile.h"
#include "ui/resource.h"

namespace torvane {

// The engine names the controls it drives by the same numbers as the template.
static_assert(IDC_OPEN == kIdOpen && IDC_WRITE == kIdWrite && IDC_READ == kIdRead);
static_assert(IDC_PROGRESS == kIdProgress && IDC_MODEL == kIdModel && IDC_RANGE == kIdRange &&
              IDC_STATUS == kIdStatus);

namespace {

constexpr wchar_t kProfileSection[] = L"통신환경";
// An answer time-out from the profile outside this range is taken for a typing error.
constexpr int kMaxAnswerTimeoutMs = 600000;

constexpr char kPortBusyTail[] = " 이 이미 사용 중 인지 확인하세요";

}  // namespace

using Entry = MessageEntry<CDriveToolDlg>;

const Entry CDriveToolDlg::kMessageMap[] = {
    Entry::Message(WM_SYSCOMMAND, &CDriveToolDlg::OnSysCommand),
    Entry::Message(WM_PAINT, &CDriveToolDlg::OnPaint),
    Entry::Message(WM_QUERYDRAGICON, &CDriveToolDlg::OnQueryDragIcon),
    Entry::Command(BN_CLICKED, IDC_CONNECT, &CDriveToolDlg::OnConnectButton),
    Entry::Command(BN_CLICKED, IDC_OPEN, &CDriveToolDlg::OnOpenButton),
    Entry::Command(BN_CLICKED, IDC_WRITE, &CDriveToolDlg::OnWriteButton),
    Entry::Command(BN_CLICKED, IDC_READ, &CDriveToolDlg::OnReadButton),
    Entry::Message(WM_TIMER, &CDriveToolDlg::OnTimer),
    Entry::Message(kWmCommRxChar, &CDriveToolDlg::OnCommRxChar),
    Entry::Message(kWmPortLost, &CDriveToolDlg::OnPortLostMessage),
};

CDriveToolDlg::CDriveToolDlg(HWND parent)
    : CDialog(IDD_DRIVETOOL_DIALOG, parent),
      m_engine(*this, *this, *this, m_fileStore),
      m_hIcon(::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME))) {}

CDriveToolDlg::~CDriveToolDlg() {
    // The reader thread calls into this object, so the port must close before the object
    // goes, not only when the program ends. The window is gone by now: a chunk still in
    // flight finds no window and is dropped.
    m_hNotify.store(nullptr);
    g_comm.CloseConnection();
    g_comm.SetNotifyWindow(nullptr);
}

bool CDriveToolDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    return DispatchMessageMap<CDriveToolDlg>(*this, kMessageMap, message, wParam, lParam, result);
}

void CDriveToolDlg::DoDataExchange(bool save) {
    ExchangeComboIndex(save, IDC_PORT_COMBO, m_engine.m_nPort);
    ExchangeControl(IDC_PROGRESS, m_ctlProgress);
}

BOOL CDriveToolDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    InsertPortItems(GetDlgItem(IDC_PORT_COMBO), PresentPortNumbers());

    if (const HMENU systemMenu = ::GetSystemMenu(m_hWnd, FALSE)) {
        wchar_t about[128] = {};
        if (::LoadStringW(::GetModuleHandleW(nullptr), IDS_ABOUTBOX, about, 128) > 0) {
            ::AppendMenuW(systemMenu, MF_SEPARATOR, 0, nullptr);
            ::AppendMenuW(systemMenu, MF_STRING, IDM_ABOUTBOX, about);
        }
    }
    ::SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    ::SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    m_hNotify.store(m_hWnd);
    g_comm.SetNotifyWindow(this);

    ReadProfile();
    UpdateData(true);  // the combo box has no selection yet: m_nPort is -1 again
    EnableControl(kIdRead, false);
    EnableControl(kIdWrite, false);
    EnableControl(kIdOpen, false);
    m_engine.m_bSmallModel = 0;
    m_engine.m_bLargeModel = 0;
    m_engine.m_nProgressPos = 0;
    return TRUE;
}

void CDriveToolDlg::ReadProfile() {
    const std::wstring ini = ProfilePath();
    m_engine.m_nPort = ProfileInt(ini, kProfileSection, L"PORT", 0);
    m_engine.m_nFunc = ProfileInt(ini, kProfileSection, L"FUNC", 0);
    const int timeout = ProfileInt(ini, kProfileSection, L"TIMEOUT", kDefaultAnswerTimeoutMs);
    m_engine.SetAnswerTimeout(timeout >= 1 && timeout <= kMaxAnswerTimeoutMs
                                  ? static_cast<uint32_t>(timeout)
                                  : kDefaultAnswerTimeoutMs);
}

PortSettings CDriveToolDlg::GetPortSettings() {
    UpdateData(true);
    PortSettings settings;
    // The item's own number: from COM10 on, an item's index no longer gives it.
    settings.port =
        static_cast<uint8_t>(PortNumberAt(GetDlgItem(IDC_PORT_COMBO), m_engine.m_nPort));
    settings.func = m_engine.m_nFunc == 1 ? 6 : 4;
    return settings;
}

void CDriveToolDlg::OnConnectButton() {
    UpdateData(true);
    if (::IsDlgButtonChecked(m_hWnd, IDC_CONNECT) != BST_CHECKED) {
        // A pass cut off here waits for nothing any more: its time-out must not fire later
        // and bring OPEN back while no port is open, and bytes that still come (now or
        // after a reconnect) answer nothing.
        m_engine.OnDisconnect();
        g_comm.CloseConnection();
        ::SetDlgItemTextW(m_hWnd, IDC_CONNECT, L"Connect");
        EnableControl(kIdRead, false);
        EnableControl(kIdWrite, false);
        EnableControl(kIdOpen, false);
        return;
    }
    const PortSettings settings = GetPortSettings();
    if (g_comm.OpenComPort(settings) == 1) {
        ::SetDlgItemTextW(m_hWnd, IDC_CONNECT, L"Disconnect");
        EnableControl(kIdOpen, true);
        return;
    }
    ShowMessage("COM" + std::to_string(settings.port) + kPortBusyTail);
    ::CheckDlgButton(m_hWnd, IDC_CONNECT, BST_UNCHECKED);
}

void CDriveToolDlg::OnOK() {
    if (PassUnderWay()) return;
    CDialog::OnOK();
}

void CDriveToolDlg::OnCancel() {
    if (PassUnderWay()) return;
    CDialog::OnCancel();
}

bool CDriveToolDlg::PassUnderWay() {
    // Enter, Esc, the close box and the two buttons would end the program halfway through
    // a pass, a WRITE among them. They wait until the pass has ended (or the user has
    // disconnected); a beep says they were heard.
    if (m_engine.Outcome() != PassOutcome::kRunning) return false;
    ::MessageBeep(MB_ICONWARNING);
    return true;
}

LRESULT CDriveToolDlg::OnSysCommand(WPARAM command, LPARAM) {
    if ((command & 0xFFF0) != IDM_ABOUTBOX) return Default();
    CAboutDialog about(m_hWnd);
    about.DoModal();
    return 0;
}

LRESULT CDriveToolDlg::OnPaint(WPARAM, LPARAM) {
    if (!::IsIconic(m_hWnd)) return Default();
    PAINTSTRUCT ps;
    const HDC dc = ::BeginPaint(m_hWnd, &ps);
    ::SendMessageW(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    const int x = (client.right - client.left - ::GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int y = (client.bottom - client.top - ::GetSystemMetrics(SM_CYICON) + 1) / 2;
    ::DrawIcon(dc, x, y, m_hIcon);
    ::EndPaint(m_hWnd, &ps);
    return 0;
}

LRESULT CDriveToolDlg::OnQueryDragIcon(WPARAM, LPARAM) {
    return reinterpret_cast<LRESULT>(m_hIcon);
}

LRESULT CDriveToolDlg::OnCommRxChar(WPARAM count, LPARAM) {
    // Bytes still in flight when the port was closed belong to no pass.
    if (!g_comm.IsConnected()) return 0;
    const size_t n = std::min<size_t>(count, sizeof g_comm.m_rxChunk);
    m_engine.OnCommRxChar(g_comm.m_rxChunk, n);
    return 0;
}

LRESULT CDriveToolDlg::OnTimer(WPARAM timerId, LPARAM) {
    if (timerId != kAnswerTimerId) return Default();
    // A tick that was already due when the timer was started again for the next request
    // is not that request's time-out.
    if (::GetTickCount64() < m_answerDeadline) return 0;
    ::KillTimer(m_hWnd, kAnswerTimerId);
    m_engine.OnAnswerTimeout();
    return 0;
}

LRESULT CDriveToolDlg::OnPortLostMessage(WPARAM, LPARAM) {
    m_engine.OnPortLost();
    return 0;
}

void CDriveToolDlg::ShowMessage(std::string_view utf8Text) {
    ShowMessageBox(m_hWnd, Utf8ToWide(utf8Text));
}

void CDriveToolDlg::EnableControl(int id, bool enable) {
    ::EnableWindow(GetDlgItem(id), enable ? TRUE : FALSE);
}

void CDriveToolDlg::SetEditText(int id, std::string_view cp949Text) {
    ::SetDlgItemTextW(m_hWnd, id, Cp949ToWide(cp949Text).c_str());
}

bool CDriveToolDlg::ChooseFile(std::string& utf8Path) {
    std::wstring path;
    if (!ChooseOpenFile(m_hWnd, path)) return false;
    utf8Path = WideToUtf8(path);
    return true;
}

void CDriveToolDlg::WriteCommBlock(const uint8_t* bytes, uint32_t length) {
    g_comm.WriteCommBlock(bytes, length);
}

void CDriveToolDlg::StartAnswerTimer(uint32_t milliseconds) {
    m_answerDeadline = ::GetTickCount64() + milliseconds;
    ::SetTimer(m_hWnd, kAnswerTimerId, milliseconds, nullptr);
}

void CDriveToolDlg::StopAnswerTimer() {
    if (m_hWnd) ::KillTimer(m_hWnd, kAnswerTimerId);
}

void CDriveToolDlg::HandOff(size_t count) {
    // Sent, not posted: the reader thread waits here until the dialog has handled the
    // chunk, so m_rxChunk stays as it is while the engine reads it.
    if (const HWND hwnd = m_hNotify.load()) ::SendMessageW(hwnd, kWmCommRxChar, count, 0);
}

void CDriveToolDlg::WriteFailed(WriteFailure failure) {
    ShowMessage(failure == WriteFailure::kWriteAborted ? msg::kConnectButton : msg::kCheckPort);
}

void CDriveToolDlg::PortLost() {
    if (const HWND hwnd = m_hNotify.load()) ::PostMessageW(hwnd, kWmPortLost, 0, 0);
}

}  // namespace torvane
