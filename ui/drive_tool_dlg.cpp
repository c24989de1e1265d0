// CDriveToolDlg: start-up, the Connect toggle, OPEN, the start of a pass and what a pass shows
// (model, progress, range report, its end, the compare result, the backup file, the
// retries), the window chores (the port list, the system menu's entries and their buttons,
// where the focus goes, minimised icon), the settings, and the link's port and timer and the
// serial port's owner on Win32.
// Not for the pass itself or the answers: the core (pass.h, link.h) does those.
#include "ui/drive_tool_dlg.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/parameter_file.h"
#include "platform/win_text.h"
#include "serial/ports.h"
#include "ui/about_dialog.h"
#include "ui/backup_file.h"
#include "ui/compare_dialog.h"
#include "ui/file_dialog.h"
#include "ui/message_box.h"
#include "ui/port_list.h"
#include "ui/resource.h"
#include "ui/resource_text.h"
#include "ui/settings_dialog.h"
#include "words/words.h"

namespace torvane {

namespace {

constexpr char kPortBusyTail[] = " 이 이미 사용 중 인지 확인하세요";

}  // namespace

using Entry = MessageEntry<CDriveToolDlg>;

const Entry CDriveToolDlg::kMessageMap[] = {
    Entry::Message(WM_SYSCOMMAND, &CDriveToolDlg::OnSysCommand),
    Entry::Message(WM_PAINT, &CDriveToolDlg::OnPaint),
    Entry::Message(WM_QUERYDRAGICON, &CDriveToolDlg::OnQueryDragIcon),
    Entry::Command(CBN_DROPDOWN, IDC_PORT_COMBO, &CDriveToolDlg::OnPortDropDown),
    Entry::Command(BN_CLICKED, IDC_CONNECT, &CDriveToolDlg::OnConnectButton),
    Entry::Command(BN_CLICKED, IDC_OPEN, &CDriveToolDlg::OnOpenButton),
    Entry::Command(BN_CLICKED, IDC_WRITE, &CDriveToolDlg::OnWriteButton),
    Entry::Command(BN_CLICKED, IDC_READ, &CDriveToolDlg::OnReadButton),
    Entry::Command(BN_CLICKED, IDC_SETTINGS_BUTTON, &CDriveToolDlg::OnSettings),
    Entry::Command(BN_CLICKED, IDC_COMPARE_BUTTON, &CDriveToolDlg::OnCompare),
    Entry::Message(WM_TIMER, &CDriveToolDlg::OnTimer),
    Entry::Message(kWmCommRxChar, &CDriveToolDlg::OnCommRxChar),
    Entry::Message(kWmPortLost, &CDriveToolDlg::OnPortLostMessage),
    Entry::Message(kWmShowCompareResult, &CDriveToolDlg::OnShowCompareResult),
};

CDriveToolDlg::CDriveToolDlg(HWND parent)
    : CDialog(IDD_DRIVETOOL_DIALOG, parent),
      m_link(*this, *this),
      m_hIcon(::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME))) {
    ::QueryPerformanceFrequency(&m_clockFrequency);
}

CDriveToolDlg::~CDriveToolDlg() {
    // The reader thread calls into this object, so the port must close before the object
    // goes. The window is gone by now: a chunk still in flight finds no window and is
    // dropped.
    m_hNotify.store(nullptr);
    m_comm.CloseConnection();
    m_comm.SetNotifyWindow(nullptr);
}

bool CDriveToolDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    return DispatchMessageMap<CDriveToolDlg>(*this, kMessageMap, message, wParam, lParam, result);
}

void CDriveToolDlg::DoDataExchange(bool save) {
    ExchangeComboIndex(save, IDC_PORT_COMBO, m_nPort);
    ExchangeControl(IDC_PROGRESS, m_ctlProgress);
}

BOOL CDriveToolDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    ShowPorts(GetDlgItem(IDC_PORT_COMBO), ListSerialPorts());
    // The dialog's default button stays READ, which it was while READ came last of the
    // template's default-styled buttons (the last one wins): Enter presses it wherever the
    // focus is not on a push button, and does nothing while it is off. In the order of the
    // work, 취소 would come last and Enter would end the program.
    ::SendMessageW(m_hWnd, DM_SETDEFID, IDC_READ, 0);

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
    m_comm.SetNotifyWindow(this);

    ReadProfile();
    UpdateData(true);  // m_nPort: the saved port's item, or -1 when none was selected
    EnableControl(IDC_READ, false);
    EnableControl(IDC_WRITE, false);
    EnableControl(IDC_OPEN, false);
    return TRUE;  // the focus goes to the first control of the tab order: the port list
}

void CDriveToolDlg::ReadProfile() {
    const std::wstring ini = ProfilePath();
    // The port the profile saved, when this machine has it; none is chosen otherwise, so
    // that Connect never opens a port the user did not mean.
    SelectPortNumber(GetDlgItem(IDC_PORT_COMBO), SavedPortNumber(ini));
    m_nFunc = ProfileInt(ini, kProfileSection, L"FUNC", 0);
    m_settings = ReadSettings(ini);
    ApplySettings();
    ShowGateway();
}

void CDriveToolDlg::ApplySettings() {
    // The unit, verify and backup go with each pass as it starts (StartPass).
    LinkSettings link{m_settings.timeoutMs, m_settings.retries, m_settings.gapMs, m_settings.echo};
    // Framed for what the open port carries (Connect applies the settings again once it
    // has opened one). A gateway hands back no echo of what was sent to it.
    if (m_comm.Kind() == PortKind::kModbusTcp) link.framing = Framing::kModbusTcp;
    if (m_comm.Kind() != PortKind::kSerial) link.echo = false;
    m_link.Configure(link);
}

void CDriveToolDlg::ShowGateway() {
    // The port list stays as it is but is greyed, so that nobody takes the port chosen in
    // it for the line Connect will use.
    const bool gateway = !m_settings.gateway.empty();
    ::SetDlgItemTextW(
        m_hWnd, IDC_GATEWAY_SHOWN,
        gateway ? FormatText(IDS_GATEWAY_SHOWN, {Utf8ToWide(m_settings.gateway)}).c_str() : L"");
    ::ShowWindow(GetDlgItem(IDC_GATEWAY_SHOWN), gateway ? SW_SHOWNA : SW_HIDE);
    EnableControl(IDC_PORT_COMBO, !gateway);
}

PortSettings CDriveToolDlg::GetPortSettings() {
    UpdateData(true);
    PortSettings settings;
    // The item's own number: from COM10 on, an item's index no longer gives it.
    settings.port = static_cast<uint8_t>(PortNumberAt(GetDlgItem(IDC_PORT_COMBO), m_nPort));
    settings.func = m_nFunc == 1 ? 6 : 4;
    return settings;
}

void CDriveToolDlg::OnPortDropDown() {
    // An adapter plugged in after the program started is offered as soon as the list opens;
    // the port chosen before stays chosen.
    const HWND combo = GetDlgItem(IDC_PORT_COMBO);
    const int chosen =
        PortNumberAt(combo, static_cast<int>(::SendMessageW(combo, CB_GETCURSEL, 0, 0)));
    ShowPorts(combo, ListSerialPorts());
    SelectPortNumber(combo, chosen);
}

void CDriveToolDlg::OnConnectButton() {
    UpdateData(true);
    if (::IsDlgButtonChecked(m_hWnd, IDC_CONNECT) != BST_CHECKED) {
        // A pass cut off here waits for nothing any more: its time-out must not fire later
        // and bring OPEN back while no port is open, and bytes that still come (now or
        // after a reconnect) answer nothing.
        if (m_pass) m_pass->Disconnect();
        m_link.Reset();
        m_comm.CloseConnection();
        ::SetDlgItemTextW(m_hWnd, IDC_CONNECT, L"Connect");
        EnableControl(IDC_READ, false);
        EnableControl(IDC_WRITE, false);
        EnableControl(IDC_OPEN, false);
        return;
    }
    const PortSettings settings = GetPortSettings();
    m_comm.SetLineSettings(m_settings.line);
    m_link.Reset();
    // A gateway that does not answer holds the window up to the connect time-out (5 s).
    const std::string& gateway = m_settings.gateway;
    const bool opened =
        gateway.empty() ? m_comm.OpenComPort(settings) == 1 : m_comm.OpenPortByName(gateway) == 1;
    if (opened) {
        ApplySettings();  // framed for the port just opened
        ::SetDlgItemTextW(m_hWnd, IDC_CONNECT, L"Disconnect");
        EnableControl(IDC_OPEN, true);
        FocusNextStep();
        return;
    }
    if (gateway.empty()) {
        ShowMessage("COM" + std::to_string(settings.port) + kPortBusyTail);
    } else {
        // The port's message with the gateway in place of the COM port, and below it why
        // the connection failed (refused, timed out, no such host), in the system's words.
        std::string reason = m_comm.LastError();
        if (reason.compare(0, gateway.size() + 2, gateway + ": ") == 0)
            reason.erase(0, gateway.size() + 2);
        ShowMessage(gateway + kPortBusyTail + (reason.empty() ? "" : "\n(" + reason + ")"));
    }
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
    if (!m_pass || m_pass->Ended()) return false;
    ::MessageBeep(MB_ICONWARNING);
    return true;
}

void CDriveToolDlg::OnOpenButton() {
    UpdateData(true);
    m_strStatus.clear();
    // A pass that ended keeps a reference to the file it went over: it goes first.
    m_pass.reset();
    m_file.reset();
    std::wstring path;
    if (!ChooseOpenFile(m_hWnd, path)) {
        EnableControl(IDC_READ, false);
        EnableControl(IDC_WRITE, false);
        SetEditText(IDC_STATUS, m_strStatus);
        return;
    }
    OpenResult opened = OpenParameterFile(m_fileStore, WideToUtf8(path));
    if (!opened.file) {
        // The message box keeps the program's own words; the buttons stay as they are.
        ShowMessage(words::Say(words::Korean(), opened.reason));
        return;
    }
    m_file = std::move(opened.file);
    m_strRange.clear();
    const bool empty = m_file->Bytes().empty();
    EnableControl(IDC_OPEN, empty);
    EnableControl(IDC_READ, !empty);
    EnableControl(IDC_WRITE, !empty);
    SetEditText(IDC_STATUS, m_strStatus);
    // OPEN, which had the focus, is off now.
    FocusNextStep();
}

void CDriveToolDlg::StartPass(PassKind kind) {
    if (!m_file || PassUnderWay()) return;
    EnableControl(IDC_WRITE, false);
    EnableControl(IDC_READ, false);
    EnableControl(IDC_OPEN, false);
    // Before Start: a pass refused at once has ended by the time Start returns.
    EnableSettings(false);
    PassOptions options{m_settings.unit, m_settings.verify, {}, m_settings.block};
    // Each WRITE backs up into a file of its own, named after the time it starts.
    if (kind == PassKind::kWrite && m_settings.backup)
        options.backupPath = WideToUtf8(PrepareBackupFile(Utf8ToWide(m_file->Path())));
    SetEditText(IDC_RANGE, m_strRange);
    m_pass.reset();
    IPassEvents& events = *this;
    m_pass = std::make_unique<CPass>(*m_file, kind, options, m_link, m_fileStore, events);
    m_pass->Start();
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
    CSettingsDialog dialog(m_hWnd, m_settings, m_comm.IsConnected());
    if (dialog.DoModal() != IDOK) return;
    m_settings = dialog.Settings();
    ApplySettings();
    ShowGateway();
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
    StartPass(PassKind::kCompare);
}

void CDriveToolDlg::ModelDetected(DriveModel model) {
    SetEditText(IDC_MODEL, FactsOf(model).label);
}

void CDriveToolDlg::ProgressSetup(int32_t range) {
    m_ctlProgress.SetStep(1);
    m_ctlProgress.SetPos(0);
    m_ctlProgress.SetDrawText(TRUE);
    m_ctlProgress.SetRange(0, range);
}

void CDriveToolDlg::ProgressStep(int32_t registers) {
    m_ctlProgress.SetPos(m_ctlProgress.GetPos() + registers);
}

void CDriveToolDlg::ResetProgress() {
    m_ctlProgress.SetPos(0);
    m_ctlProgress.SetDrawText(FALSE);
}

void CDriveToolDlg::RangeClamped(std::string_view reportLine, bool first) {
    if (first) {
        m_strStatus += words::Say(words::Korean(), words::Text::kCheckError);
        SetEditText(IDC_STATUS, m_strStatus);
    }
    m_strRange += reportLine;
    SetEditText(IDC_RANGE, m_strRange);
}

void CDriveToolDlg::PassEnded(const PassResult& result) {
    // Verify mismatches are listed below the range report, for the user to see while the
    // message is up.
    if (!result.verifyReport.empty()) SetEditText(IDC_RANGE, m_strRange + result.verifyReport);
    ShowEndMessage(result);
    switch (result.end) {
        case PassEnd::kCompleted:
        case PassEnd::kFailed:
            EnableControl(IDC_OPEN, true);
            ResetProgress();
            break;
        case PassEnd::kRefused:
            EnableControl(IDC_OPEN, true);
            break;
        case PassEnd::kStopped:  // reconnect, then OPEN: as the program always did
            break;
        case PassEnd::kCancelled:
            ResetProgress();
            break;
    }
    // After the status the box shows ("Check Error"), so that everything stays in sight:
    // the retries, then block reads the drive would not answer.
    std::vector<std::wstring> notes;
    const LinkCounts& counts = result.counts;
    if (counts.retries > 0)
        notes.push_back(FormatText(
            IDS_RETRY_COUNTS, {counts.retries, counts.requests, counts.answers, counts.damaged}));
    if (result.blocksRefused) notes.push_back(LoadText(IDS_BLOCKS_REFUSED));
    if (!notes.empty()) {
        std::wstring text = Cp949ToWide(m_strStatus);
        for (const std::wstring& note : notes) {
            if (!text.empty()) text += L' ';
            text += note;
        }
        ::SetDlgItemTextW(m_hWnd, IDC_STATUS, text.c_str());
    }
    EnableSettings(true);
    // The button that had the focus went off when the pass started, and a message box hands
    // the focus back to the first control of the tab order. The user who disconnected keeps
    // it on Connect.
    if (result.end != PassEnd::kCancelled) FocusNextStep();
    if (result.kind == PassKind::kCompare && result.end == PassEnd::kCompleted)
        ShowCompareResult(result);
}

void CDriveToolDlg::ShowEndMessage(const PassResult& result) {
    const std::string message = words::EndMessage(words::Korean(), result);
    if (message.empty()) return;
    std::wstring text = Utf8ToWide(message);
    // A completed WRITE that saved a backup first says where the drive's old values went.
    if (result.end == PassEnd::kCompleted && result.backupWritten)
        text += L"\n" + FormatText(IDS_BACKUP_FILE, {Utf8ToWide(m_pass->Options().backupPath)});
    ShowMessageBox(m_hWnd, text);
}

void CDriveToolDlg::ShowCompareResult(const PassResult& result) {
    auto outcome = std::make_unique<CompareOutcome>();
    outcome->registers = result.compared;
    outcome->differences = result.differences;
    outcome->driveValues = result.driveValues;
    outcome->openedFiles = {Utf8ToWide(m_file->Path()),
                            Utf8ToWide(TransferLogFileName(m_file->Path()))};
    m_compareOutcome = std::move(outcome);
    // Not from here: the last answer may have come as a chunk the reader thread is still
    // waiting on, and the result dialog stays up as long as the user likes.
    ::PostMessageW(m_hWnd, kWmShowCompareResult, 0, 0);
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
    if (!m_comm.IsConnected()) return 0;
    const size_t n = std::min<size_t>(count, sizeof m_comm.m_rxChunk);
    m_link.OnBytes({m_comm.m_rxChunk, n});
    return 0;
}

LRESULT CDriveToolDlg::OnTimer(WPARAM timerId, LPARAM) {
    if (timerId != kAnswerTimerId) return Default();
    // One tick: the link sets the timer again if it still needs it (and knows a tick that
    // came before its time).
    ::KillTimer(m_hWnd, kAnswerTimerId);
    m_link.OnTimer();
    return 0;
}

LRESULT CDriveToolDlg::OnPortLostMessage(WPARAM, LPARAM) {
    m_link.OnPortLost();
    return 0;
}

void CDriveToolDlg::ShowMessage(std::string_view utf8Text) {
    ShowMessageBox(m_hWnd, Utf8ToWide(utf8Text));
}

void CDriveToolDlg::EnableControl(int id, bool enable) {
    ::EnableWindow(GetDlgItem(id), enable ? TRUE : FALSE);
    // The compare reads like READ, so its button and the system menu offer it exactly when
    // READ is on.
    if (id != IDC_READ) return;
    ::EnableWindow(GetDlgItem(IDC_COMPARE_BUTTON), enable ? TRUE : FALSE);
    if (const HMENU systemMenu = ::GetSystemMenu(m_hWnd, FALSE))
        ::EnableMenuItem(systemMenu, IDM_COMPARE, MF_BYCOMMAND | (enable ? MF_ENABLED : MF_GRAYED));
}

void CDriveToolDlg::EnableSettings(bool enable) {
    ::EnableWindow(GetDlgItem(IDC_SETTINGS_BUTTON), enable ? TRUE : FALSE);
    if (const HMENU systemMenu = ::GetSystemMenu(m_hWnd, FALSE))
        ::EnableMenuItem(systemMenu, IDM_SETTINGS,
                         MF_BYCOMMAND | (enable ? MF_ENABLED : MF_GRAYED));
}

void CDriveToolDlg::FocusNextStep() {
    // The next step of the work, never 확인 or 취소: left to itself, the focus falls back to
    // the first control that takes it, and one Enter too many ended the program. Moved the
    // dialog manager's way, so that Enter presses the button that has it.
    for (int id : {IDC_READ, IDC_OPEN, IDC_CONNECT}) {
        const HWND control = GetDlgItem(id);
        if (!::IsWindowEnabled(control)) continue;
        ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
        return;
    }
}

void CDriveToolDlg::SetEditText(int id, std::string_view cp949Text) {
    ::SetDlgItemTextW(m_hWnd, id, Cp949ToWide(cp949Text).c_str());
}

void CDriveToolDlg::WriteCommBlock(const uint8_t* bytes, uint32_t length) {
    m_comm.WriteCommBlock(bytes, length);
}

uint64_t CDriveToolDlg::NowUs() {
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    const uint64_t ticks = static_cast<uint64_t>(now.QuadPart);
    const uint64_t perSecond = static_cast<uint64_t>(m_clockFrequency.QuadPart);
    return ticks / perSecond * 1000000 + ticks % perSecond * 1000000 / perSecond;
}

void CDriveToolDlg::StartTimerUntil(uint64_t dueUs) {
    const uint64_t now = NowUs();
    // Whole milliseconds, rounded up: a tick before the time is only set again.
    const uint64_t ms = dueUs > now ? (dueUs - now + 999) / 1000 : 0;
    ::SetTimer(m_hWnd, kAnswerTimerId, static_cast<UINT>(std::min<uint64_t>(ms, 0x7FFFFFFF)),
               nullptr);
}

void CDriveToolDlg::StopTimer() {
    if (m_hWnd) ::KillTimer(m_hWnd, kAnswerTimerId);
}

void CDriveToolDlg::HandOff(size_t count) {
    // Sent, not posted: the reader thread waits here until the dialog has handled the
    // chunk, so m_rxChunk stays as it is while the engine reads it.
    if (const HWND hwnd = m_hNotify.load()) ::SendMessageW(hwnd, kWmCommRxChar, count, 0);
}

void CDriveToolDlg::WriteFailed(WriteFailure failure) {
    ShowMessage(words::Say(words::Korean(), failure == WriteFailure::kWriteAborted
                                                ? words::Text::kConnectButton
                                                : words::Text::kCheckPort));
}

void CDriveToolDlg::PortLost() {
    if (const HWND hwnd = m_hNotify.load()) ::PostMessageW(hwnd, kWmPortLost, 0, 0);
}

}  // namespace torvane
