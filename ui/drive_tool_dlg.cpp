// CDriveToolDlg: start-up, the Connect toggle, the window chores (the system menu's
// entries, minimised icon), the settings and what a pass's end shows beyond the engine's
// message (the compare result, the backup file, the retries), and the engine's view, port,
// timer and serial owner on Win32.
// Not for OPEN, READ, WRITE, the compare or the answers: the engine (core/) does those.
#include "ui/drive_tool_dlg.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/parameter_file.h"
#include "platform/win_text.h"
#include "ui/about_dialog.h"
#include "ui/backup_file.h"
#include "ui/compare_dialog.h"
#include "ui/file_dialog.h"
#include "ui/message_box.h"
#include "ui/port_list.h"
#include "ui/resource.h"
#include "ui/resource_text.h"
#include "ui/settings_dialog.h"

namespace torvane {

// The engine names the controls it drives by the same numbers as the template.
static_assert(IDC_OPEN == kIdOpen && IDC_WRITE == kIdWrite && IDC_READ == kIdRead);
static_assert(IDC_PROGRESS == kIdProgress && IDC_MODEL == kIdModel && IDC_RANGE == kIdRange &&
              IDC_STATUS == kIdStatus);

namespace {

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
    Entry::Message(kWmShowCompareResult, &CDriveToolDlg::OnShowCompareResult),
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

    // The settings and the compare, then the About entry, last as it always was. The
    // compare starts greyed, like READ.
    if (const HMENU systemMenu = ::GetSystemMenu(m_hWnd, FALSE)) {
        const std::wstring about = LoadText(IDS_ABOUTBOX);
        if (!about.empty()) {
            ::AppendMenuW(systemMenu, MF_SEPARATOR, 0, nullptr);
            ::AppendMenuW(systemMenu, MF_STRING, IDM_SETTINGS, LoadText(IDS_SETTINGS_MENU).c_str());
            ::AppendMenuW(systemMenu, MF_STRING | MF_GRAYED, IDM_COMPARE,
                          LoadText(IDS_COMPARE_MENU).c_str());
            ::AppendMenuW(systemMenu, MF_SEPARATOR, 0, nullptr);
            ::AppendMenuW(systemMenu, MF_STRING, IDM_ABOUTBOX, about.c_str());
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
    m_settings = ReadSettings(ini);
    ApplySettings();
}

void CDriveToolDlg::ApplySettings() {
    m_engine.SetAnswerTimeout(m_settings.timeoutMs);
    m_engine.SetUnit(m_settings.unit);
    m_engine.SetRetries(m_settings.retries);
    m_engine.SetVerifyAfterWrite(m_settings.verify);
    // The backup's name carries the time of the WRITE: OnWriteButton sets it.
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
    g_comm.SetLineSettings(m_settings.line);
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

void CDriveToolDlg::OnWriteButton() {
    // Each WRITE backs up into a file of its own, named after the time it starts.
    m_engine.SetBackupBeforeWrite(
        m_settings.backup ? WideToUtf8(PrepareBackupFile(Utf8ToWide(m_engine.m_strFilePath)))
                          : std::string());
    m_engine.OnWriteButton();
}

LRESULT CDriveToolDlg::OnSysCommand(WPARAM command, LPARAM) {
    switch (command & 0xFFF0) {
        case IDM_ABOUTBOX: {
            CAboutDialog about(m_hWnd);
            about.DoModal();
            return 0;
        }
        case IDM_SETTINGS:
            OnSettings();
            return 0;
        case IDM_COMPARE:
            OnCompare();
            return 0;
        default:
            return Default();
    }
}

void CDriveToolDlg::OnSettings() {
    // A pass keeps the unit, time-out and retries it started with.
    if (PassUnderWay()) return;
    CSettingsDialog dialog(m_hWnd, m_settings, g_comm.IsConnected());
    if (dialog.DoModal() != IDOK) return;
    m_settings = dialog.Settings();
    ApplySettings();
    if (!WriteSettings(ProfilePath(), m_settings))
        ShowMessageBox(m_hWnd, LoadText(IDS_SETTINGS_NOT_SAVED));
}

void CDriveToolDlg::OnCompare() {
    // The menu entry is greyed whenever READ is, but a command can still be sent to the
    // window: it is refused the same way.
    if (!::IsWindowEnabled(GetDlgItem(IDC_READ))) {
        ::MessageBeep(MB_ICONWARNING);
        return;
    }
    m_engine.OnCompareButton();
}

void CDriveToolDlg::PassEnded() {
    const PassCounts& counts = m_engine.Counts();
    if (counts.retries > 0) {
        // After the status the box shows ("Check Error"), so both stay in sight. The box
        // itself is never read back: the engine's status text is what it holds.
        std::wstring text = Cp949ToWide(m_engine.m_strStatus);
        if (!text.empty()) text += L' ';
        text += FormatText(IDS_RETRY_COUNTS,
                           {counts.retries, counts.requests, counts.answers, counts.damaged});
        ::SetDlgItemTextW(m_hWnd, IDC_STATUS, text.c_str());
    }
    if (m_engine.LastPassKind() == PassKind::kCompare &&
        m_engine.Outcome() == PassOutcome::kCompleted) {
        auto outcome = std::make_unique<CompareOutcome>();
        outcome->registers = m_engine.ComparedRegisters();
        outcome->differences = m_engine.CompareResult();
        outcome->driveValues = m_engine.m_strLog;
        outcome->openedFiles = {Utf8ToWide(m_engine.m_strFilePath),
                                Utf8ToWide(TransferLogFileName(m_engine.m_strFilePath))};
        m_compareOutcome = std::move(outcome);
        // Not from here: the last answer may have come as a chunk the reader thread is
        // still waiting on, and the result dialog stays up as long as the user likes.
        ::PostMessageW(m_hWnd, kWmShowCompareResult, 0, 0);
    }
}

LRESULT CDriveToolDlg::OnShowCompareResult(WPARAM, LPARAM) {
    const std::unique_ptr<CompareOutcome> outcome = std::move(m_compareOutcome);
    if (!outcome) return 0;
    CCompareDialog result(m_hWnd, outcome->registers, outcome->differences, outcome->openedFiles,
                          [this, &outcome](const std::wstring& path) {
                              return m_fileStore.SaveReplacing(WideToUtf8(path),
                                                               outcome->driveValues);
                          });
    result.DoModal();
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
    std::wstring text = Utf8ToWide(utf8Text);
    // A completed WRITE that saved a backup first says where the drive's old values went.
    if (utf8Text == msg::kComplete && m_engine.LastPassKind() == PassKind::kWrite &&
        m_engine.BackupWritten())
        text += L"\n" + FormatText(IDS_BACKUP_FILE, {Utf8ToWide(m_engine.BackupBeforeWrite())});
    ShowMessageBox(m_hWnd, text);
}

void CDriveToolDlg::EnableControl(int id, bool enable) {
    ::EnableWindow(GetDlgItem(id), enable ? TRUE : FALSE);
    // The compare reads like READ, so the system menu offers it exactly when READ is on.
    if (id == kIdRead)
        if (const HMENU systemMenu = ::GetSystemMenu(m_hWnd, FALSE))
            ::EnableMenuItem(systemMenu, IDM_COMPARE,
                             MF_BYCOMMAND | (enable ? MF_ENABLED : MF_GRAYED));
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
