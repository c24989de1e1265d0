// CDriveToolDlg: start-up, the Connect toggle, OPEN, the start of a pass and what a pass shows
// (model, progress, range report, its end, the compare result, the backup file, the
// retries), the window chores (the port list, the system menu's entries and their buttons,
// where the focus goes, minimised icon), the settings and the language.
// Not for the pass itself or the answers (the core), nor the port and the timer
// (drive_session.cpp).
#include "ui/drive_tool_dlg.h"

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

// The words a pass or OPEN ended with, as the message box shows them: the one place the
// core's messages become the dialog's text.
std::wstring OutcomeText(std::string_view utf8Message) { return Utf8ToWide(utf8Message); }

// The buttons whose text the dialog sets; Connect's follows its state (ShowTexts).
constexpr ControlText kButtonTexts[] = {
    {IDC_SETTINGS_BUTTON, IDS_SETTINGS_BUTTON},
    {IDC_COMPARE_BUTTON, IDS_COMPARE_BUTTON},
    {IDOK, IDS_OK},
    {IDCANCEL, IDS_CANCEL},
};

// The system menu's own entries, in their order, and the texts they show.
constexpr struct {
    UINT command;
    UINT text;
} kMenuEntries[] = {
    {IDM_LANGUAGE, IDS_LANGUAGE_MENU},
    {IDM_SETTINGS, IDS_SETTINGS_MENU},
    {IDM_COMPARE, IDS_COMPARE_MENU},
    {IDM_ABOUTBOX, IDS_ABOUTBOX},
};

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
    Entry::Message(kWmShowCompareResult, &CDriveToolDlg::OnShowCompareResult),
};

CDriveToolDlg::CDriveToolDlg(HWND parent)
    : CDialog(IDD_DRIVETOOL_DIALOG, parent),
      m_hIcon(::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME))),
      m_session(*this) {}

bool CDriveToolDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    return DispatchMessageMap<CDriveToolDlg>(*this, kMessageMap, message, wParam, lParam, result);
}

void CDriveToolDlg::AttachControls() {
    m_portList.Attach(m_hWnd, IDC_PORT_COMBO);
    m_connect.Attach(m_hWnd, IDC_CONNECT);
    m_open.Attach(m_hWnd, IDC_OPEN);
    m_read.Attach(m_hWnd, IDC_READ);
    m_write.Attach(m_hWnd, IDC_WRITE);
    m_settingsButton.Attach(m_hWnd, IDC_SETTINGS_BUTTON);
    m_compareButton.Attach(m_hWnd, IDC_COMPARE_BUTTON);
    m_model.Attach(m_hWnd, IDC_MODEL);
    m_status.Attach(m_hWnd, IDC_STATUS);
    m_range.Attach(m_hWnd, IDC_RANGE);
    m_gatewayShown.Attach(m_hWnd, IDC_GATEWAY_SHOWN);
    m_linkPending.Attach(m_hWnd, IDC_LINK_PENDING);
    m_progress.SubclassWindow(ControlWindow(m_hWnd, IDC_PROGRESS));
}

BOOL CDriveToolDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    AttachControls();
    {
        wchar_t caption[128] = {};
        ::GetWindowTextW(m_hWnd, caption, 128);
        m_caption = caption;
    }
    ShowPorts(m_portList.Handle(), ListSerialPorts());
    // The dialog's default button stays READ, which it was while READ came last of the
    // template's default-styled buttons (the last one wins): Enter presses it wherever the
    // focus is not on a push button, and does nothing while it is off. In the order of the
    // work, 취소 would come last and Enter would end the program.
    ::SendMessageW(m_hWnd, DM_SETDEFID, IDC_READ, 0);
    ::SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    ::SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    m_session.Create();
    ReadProfile();  // the language first: the menu and the buttons are written in it
    AddSystemMenuEntries();
    ShowTexts();
    EnableRead(false);
    m_open.Enable(false);
    return TRUE;  // the focus goes to the first control of the tab order: the port list
}

void CDriveToolDlg::AddSystemMenuEntries() {
    // The language, the settings and the compare, then the About entry, last as it always
    // was (the compare just above it). The compare starts greyed, like READ.
    const HMENU systemMenu = ::GetSystemMenu(m_hWnd, FALSE);
    if (!systemMenu) return;
    const auto add = [systemMenu](UINT flags, UINT command, UINT text) {
        ::AppendMenuW(systemMenu, flags, command, LoadText(text).c_str());
    };
    ::AppendMenuW(systemMenu, MF_SEPARATOR, 0, nullptr);
    add(MF_STRING, IDM_LANGUAGE, IDS_LANGUAGE_MENU);
    add(MF_STRING, IDM_SETTINGS, IDS_SETTINGS_MENU);
    add(MF_STRING | MF_GRAYED, IDM_COMPARE, IDS_COMPARE_MENU);
    ::AppendMenuW(systemMenu, MF_SEPARATOR, 0, nullptr);
    add(MF_STRING, IDM_ABOUTBOX, IDS_ABOUTBOX);
}

void CDriveToolDlg::ShowTexts() {
    SetControlTexts(m_hWnd, kButtonTexts);
    m_connect.SetText(LoadText(m_session.Connected() ? IDS_DISCONNECT : IDS_CONNECT));
    ShowLink();
    if (const HMENU systemMenu = ::GetSystemMenu(m_hWnd, FALSE)) {
        for (const auto& entry : kMenuEntries) {
            // ModifyMenu would take the entry's greying away with its old text.
            MENUITEMINFOW item{};
            item.cbSize = sizeof item;
            item.fMask = MIIM_STRING;
            std::wstring text = LoadText(entry.text);
            item.dwTypeData = text.data();
            ::SetMenuItemInfoW(systemMenu, entry.command, FALSE, &item);
        }
    }
}

void CDriveToolDlg::ReadProfile() {
    const std::wstring ini = ProfilePath();
    SetTextLanguage(ReadLanguage(ini));
    // The port the profile saved, when this machine has it; none is chosen otherwise, so
    // that Connect never opens a port the user did not mean. FUNC, which old profiles
    // hold beside PORT, chose nothing the link uses and is not read.
    SelectPortNumber(m_portList.Handle(), SavedPortNumber(ini));
    m_settings = ReadSettings(ini);
    m_session.Configure(m_settings);
}

void CDriveToolDlg::ShowLink() {
    // The port list stays as it is but is greyed whenever what it names is not what
    // Connect will open or has opened, so that nobody takes it for the line in use.
    std::wstring line, pending;
    if (m_session.Connected()) {
        // What was opened, not what the settings say now: the line settings and the gateway
        // changed since wait for the next Connect (the unit applies to the next pass).
        const OpenLink& open = m_openLink;
        const uint32_t unit = m_settings.unit;
        line = open.gateway.empty()
                   ? FormatText(IDS_LINK_SERIAL, {L"COM" + std::to_wstring(open.port),
                                                  Utf8ToWide(Describe(open.line)), unit})
                   : FormatText(IDS_LINK_GATEWAY, {Utf8ToWide(open.gateway), unit});
        if (m_blockRequests > 0) line += L" · " + FormatText(IDS_BLOCK_READS, {m_blockRequests});
        std::wstring next;
        if (!m_settings.gateway.empty() && m_settings.gateway != open.gateway) {
            next = FormatText(IDS_GATEWAY_SHOWN, {Utf8ToWide(m_settings.gateway)});
        } else if (m_settings.gateway.empty() &&
                   (!open.gateway.empty() || !(m_settings.line == open.line))) {
            next = Utf8ToWide(Describe(m_settings.line));
            // Back from a gateway to the port the list names.
            const int port = PortNumberAt(m_portList.Handle(), m_portList.Selected());
            if (!open.gateway.empty() && port != 0)
                next = L"COM" + std::to_wstring(port) + L" · " + next;
        }
        if (!next.empty()) pending = FormatText(IDS_LINK_PENDING, {next});
    } else if (!m_settings.gateway.empty()) {
        line = FormatText(IDS_GATEWAY_SHOWN, {Utf8ToWide(m_settings.gateway)});
    }
    m_gatewayShown.SetText(line);
    m_gatewayShown.Show(!line.empty());
    m_linkPending.SetText(pending);
    m_linkPending.Show(!pending.empty());
    m_portList.Enable(!m_session.Connected() && m_settings.gateway.empty());
}

void CDriveToolDlg::ShowCaption() {
    std::wstring caption = m_caption;
    if (const CParameterFile* file = m_session.File()) {
        const std::wstring path = Utf8ToWide(file->Path());
        caption += L" - " + path.substr(path.find_last_of(L"\\/") + 1);
    }
    ::SetWindowTextW(m_hWnd, caption.c_str());
}

void CDriveToolDlg::OnPortDropDown() {
    // An adapter plugged in after the program started is offered as soon as the list opens;
    // the port chosen before stays chosen.
    const int chosen = PortNumberAt(m_portList.Handle(), m_portList.Selected());
    ShowPorts(m_portList.Handle(), ListSerialPorts());
    SelectPortNumber(m_portList.Handle(), chosen);
}

void CDriveToolDlg::OnConnectButton() {
    if (!m_connect.Checked()) {
        m_session.Disconnect();
        m_connect.SetText(LoadText(IDS_CONNECT));
        EnableRead(false);
        m_open.Enable(false);
        ShowLink();
        return;
    }
    // The item's own number: from COM10 on, an item's index no longer gives it.
    const int port = PortNumberAt(m_portList.Handle(), m_portList.Selected());
    const std::string& gateway = m_settings.gateway;
    if (gateway.empty() && port == 0) {
        // Not a port that failed: there is none to try.
        ShowMessage(LoadText(IDS_NO_PORT));
        m_connect.SetChecked(false);
        return;
    }
    if (m_session.Connect(port)) {
        m_openLink = {port, gateway, m_settings.line};
        // The last drive's model and outcome are not this connection's.
        m_blockRequests = 0;
        m_strStatus.clear();
        SetEditText(m_model, "");
        SetEditText(m_status, m_strStatus);
        m_connect.SetText(LoadText(IDS_DISCONNECT));
        m_open.Enable(true);
        ShowLink();
        FocusNextStep();
        return;
    }
    if (gateway.empty()) {
        ShowMessage(FormatText(IDS_PORT_BUSY, {L"COM" + std::to_wstring(port)}));
    } else {
        // A gateway is never "in use": it refused the connection, could not be reached or
        // did not answer in time. Below, why, in the system's words.
        const std::string& reason = m_session.LastError().reason;
        ShowMessage(FormatText(IDS_GATEWAY_FAILED, {Utf8ToWide(gateway)}) +
                    (reason.empty() ? L"" : L"\n(" + Utf8ToWide(reason) + L")"));
    }
    m_connect.SetChecked(false);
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
    if (!m_session.PassUnderWay()) return false;
    ::MessageBeep(MB_ICONWARNING);
    return true;
}

void CDriveToolDlg::OnOpenButton() {
    m_strStatus.clear();
    m_session.CloseFile();
    ShowCaption();
    const std::wstring ini = ProfilePath();
    std::wstring path;
    if (!ChooseOpenFile(m_hWnd, OpenFolder(ReadOpenFolder(ini)), path)) {
        EnableRead(false);
        SetEditText(m_status, m_strStatus);
        return;
    }
    // A profile that cannot be written only costs the folder next time: no message.
    WriteOpenFolder(ini, FolderOf(path));
    const OpenResult opened = m_session.OpenFile(WideToUtf8(path));
    if (!m_session.File()) {
        // The message box keeps the program's own words; the buttons stay as they are.
        ShowMessage(OutcomeText(words::Say(OutcomeWords(), opened.reason)));
        return;
    }
    ShowCaption();
    m_strRange.clear();
    const bool empty = m_session.File()->Bytes().empty();
    m_open.Enable(empty);
    EnableRead(!empty);
    SetEditText(m_status, m_strStatus);
    // OPEN, which had the focus, is off now.
    FocusNextStep();
}

void CDriveToolDlg::StartPass(PassKind kind,
                              const std::optional<std::vector<size_t>>& chosenLines) {
    const CParameterFile* file = m_session.File();
    if (!file || PassUnderWay()) return;
    EnableRead(false);
    m_open.Enable(false);
    // Before the start: a pass refused at once has ended by the time StartPass returns.
    EnableSettings(false);
    PassOptions options{m_settings.unit, m_settings.verify, {}, m_settings.block};
    options.changedOnly = kind == PassKind::kWrite && m_settings.changedOnly;
    // Each WRITE backs up into a file of its own, named after the time it starts.
    if (kind == PassKind::kWrite && m_settings.backup)
        options.backupPath = WideToUtf8(PrepareBackupFile(Utf8ToWide(file->Path())));
    SetEditText(m_range, m_strRange);
    if (chosenLines)
        m_session.StartWriteOfLines(*chosenLines, options, *this);
    else
        m_session.StartPass(kind, options, *this);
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
        case IDM_LANGUAGE:
            OnLanguage();
            return 0;
        default:
            return Default();
    }
}

void CDriveToolDlg::OnSettings() {
    // A pass keeps the unit, time-out and retries it started with.
    if (PassUnderWay()) return;
    CSettingsDialog dialog(m_hWnd, m_settings, m_session.Connected(), &m_session,
                           PortNumberAt(m_portList.Handle(), m_portList.Selected()));
    if (dialog.DoModal() == IDOK) {
        m_settings = dialog.Settings();
        m_session.Configure(m_settings);
        ShowLink();
        if (!WriteSettings(ProfilePath(), m_settings))
            ShowMessage(LoadText(IDS_SETTINGS_NOT_SAVED));
    }
    FocusAfterDialog();
}

void CDriveToolDlg::OnLanguage() {
    // Korean and English in turn, at once: every text the dialog shows from now on, its
    // own buttons and menu entries re-written here. What the boxes already hold stays.
    const Language next =
        TextLanguage() == Language::kKorean ? Language::kEnglish : Language::kKorean;
    SetTextLanguage(next);
    ShowTexts();
    if (!WriteLanguage(ProfilePath(), next)) ShowMessage(LoadText(IDS_SETTINGS_NOT_SAVED));
}

void CDriveToolDlg::OnCompare() {
    // The menu entry is greyed whenever READ is, but a command can still be sent to the
    // window: it is refused the same way.
    if (!m_read.Enabled()) {
        ::MessageBeep(MB_ICONWARNING);
        return;
    }
    StartPass(PassKind::kCompare);
}

void CDriveToolDlg::ModelDetected(DriveModel model) { SetEditText(m_model, FactsOf(model).label); }

void CDriveToolDlg::ProgressSetup(int32_t range) {
    m_progress.SetStep(1);
    m_progress.SetPos(0);
    m_progress.SetDrawText(TRUE);
    m_progress.SetRange(0, range);
}

void CDriveToolDlg::ProgressStep(int32_t registers) {
    m_progress.SetPos(m_progress.GetPos() + registers);
}

void CDriveToolDlg::ResetProgress() {
    m_progress.SetPos(0);
    m_progress.SetDrawText(FALSE);
}

void CDriveToolDlg::RangeClamped(std::string_view reportLine, bool first) {
    if (first) {
        m_strStatus += words::Say(OutcomeWords(), words::Text::kCheckError);
        SetEditText(m_status, m_strStatus);
    }
    m_strRange += reportLine;
    SetEditText(m_range, m_strRange);
}

void CDriveToolDlg::PassEnded(const PassResult& result) {
    // Verify mismatches are listed below the range report, for the user to see while the
    // message is up.
    if (!result.verifyReport.empty()) SetEditText(m_range, m_strRange + result.verifyReport);
    ShowEndMessage(result);
    // A stopped pass wants a reconnect, then OPEN, as the program always did.
    if (OpenComesBack(result.end)) m_open.Enable(true);
    // The bar stays where a stop or a refusal left it.
    if (result.end == PassEnd::kCompleted || result.end == PassEnd::kFailed ||
        result.end == PassEnd::kCancelled)
        ResetProgress();
    // After the status the box shows ("Check Error"), so that everything stays in sight:
    // the retries, then block reads the drive would not answer.
    std::vector<std::wstring> notes;
    const LinkCounts& counts = result.counts;
    if (counts.retries > 0)
        notes.push_back(FormatText(
            IDS_RETRY_COUNTS, {counts.retries, counts.requests, counts.answers, counts.damaged}));
    if (result.blocksRefused) notes.push_back(LoadText(IDS_BLOCKS_REFUSED));
    // The file is only ever replaced whole, once a read has come to its end.
    if (result.end == PassEnd::kCancelled) notes.push_back(LoadText(IDS_PASS_CANCELLED));
    if (!notes.empty()) {
        std::wstring text = Cp949ToWide(m_strStatus);
        for (const std::wstring& note : notes) {
            if (!text.empty()) text += L' ';
            text += note;
        }
        m_status.SetText(text);
    }
    // Block reads that worked leave their count on the link line; a pass without them
    // clears it.
    const bool blocks = m_session.Pass() && m_session.Pass()->Options().block > 1 &&
                        result.kind != PassKind::kWrite && !result.blocksRefused &&
                        result.end == PassEnd::kCompleted;
    m_blockRequests = blocks ? counts.requests : 0;
    ShowLink();
    EnableSettings(true);
    // The button that had the focus went off when the pass started, and a message box hands
    // the focus back to the first control of the tab order. The user who disconnected keeps
    // it on Connect.
    if (result.end != PassEnd::kCancelled) FocusNextStep();
    if (result.kind == PassKind::kCompare && result.end == PassEnd::kCompleted)
        ShowCompareResult(result);
}

void CDriveToolDlg::ShowEndMessage(const PassResult& ended) {
    // A WRITE of the compare result's ticked rows names lines as the opened file counts them.
    PassResult result = ended;
    result.reason = m_session.InOpenedFile(ended.reason);
    const std::string message = words::EndMessage(OutcomeWords(), result);
    if (message.empty()) return;
    std::wstring text = OutcomeText(message);
    // A completed WRITE that saved a backup first says where the drive's old values went.
    if (result.end == PassEnd::kCompleted && result.backupWritten)
        text += L"\n" +
                FormatText(IDS_BACKUP_FILE, {Utf8ToWide(m_session.Pass()->Options().backupPath)});
    ShowMessage(text);
}

void CDriveToolDlg::ShowCompareResult(const PassResult& result) {
    auto outcome = std::make_unique<CompareOutcome>();
    outcome->registers = result.compared;
    outcome->differences = result.differences;
    outcome->driveValues = result.driveValues;
    const std::string& path = m_session.File()->Path();
    outcome->openedFiles = {Utf8ToWide(path), Utf8ToWide(TransferLogFileName(path))};
    m_compareOutcome = std::move(outcome);
    // Not from here: the last answer may have come as a chunk the reader thread is still
    // waiting on, and the result dialog stays up as long as the user likes.
    ::PostMessageW(m_hWnd, kWmShowCompareResult, 0, 0);
}

LRESULT CDriveToolDlg::OnShowCompareResult(WPARAM, LPARAM) {
    const std::unique_ptr<CompareOutcome> outcome = std::move(m_compareOutcome);
    if (!outcome) return 0;
    const CParameterFile* file = m_session.File();
    if (!file) return 0;
    CCompareDialog result(m_hWnd, outcome->registers, outcome->differences, *file,
                          outcome->openedFiles, [this, &outcome](const std::wstring& path) {
                              return m_session.SaveReplacing(WideToUtf8(path),
                                                             outcome->driveValues);
                          });
    // The ticked rows go out as a WRITE does, with its backup and verify settings, and end
    // with a WRITE's message; the main window shows the pass as it shows any.
    if (result.DoModal() == CCompareDialog::kWriteChosen)
        StartPass(PassKind::kWrite, result.ChosenLines());
    else
        FocusAfterDialog();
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

void CDriveToolDlg::ShowMessage(const std::wstring& text) { ShowMessageBox(m_hWnd, text); }

void CDriveToolDlg::EnableRead(bool enable) {
    m_read.Enable(enable);
    m_write.Enable(enable);
    // The compare reads like READ, so its button and the system menu offer it exactly when
    // READ is on.
    m_compareButton.Enable(enable);
    if (const HMENU systemMenu = ::GetSystemMenu(m_hWnd, FALSE))
        ::EnableMenuItem(systemMenu, IDM_COMPARE, MF_BYCOMMAND | (enable ? MF_ENABLED : MF_GRAYED));
}

void CDriveToolDlg::EnableSettings(bool enable) {
    m_settingsButton.Enable(enable);
    if (const HMENU systemMenu = ::GetSystemMenu(m_hWnd, FALSE))
        ::EnableMenuItem(systemMenu, IDM_SETTINGS,
                         MF_BYCOMMAND | (enable ? MF_ENABLED : MF_GRAYED));
}

void CDriveToolDlg::FocusNextStep() {
    // The next step of the work, never 확인 or 취소: left to itself, the focus falls back to
    // the first control that takes it, and one Enter too many ended the program. Moved the
    // dialog manager's way, so that Enter presses the button that has it.
    const CControl* const steps[] = {&m_read, &m_open, &m_connect};
    for (const CControl* control : steps) {
        if (!control->Enabled()) continue;
        control->Focus();
        return;
    }
}

void CDriveToolDlg::FocusAfterDialog() {
    // The dialog manager gives the focus back to the button that opened the dialog, and
    // Enter would open it again; the work goes on with OPEN.
    if (m_open.Enabled())
        m_open.Focus();
    else
        FocusNextStep();
}

void CDriveToolDlg::SetEditText(CEdit& edit, std::string_view cp949Text) {
    edit.SetText(Cp949ToWide(cp949Text));
}

void CDriveToolDlg::WriteFailed(WriteFailure failure) {
    ShowMessage(
        LoadText(failure == WriteFailure::kWriteAborted ? IDS_WRITE_ABORTED : IDS_CHECK_PORT));
}

}  // namespace torvane
