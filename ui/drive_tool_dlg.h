// CDriveToolDlg: the program's main window. It offers the port, Connect, OPEN, READ and
// WRITE, the settings, the compare and the language (as buttons and in its system menu),
// maps what a pass tells it to its controls, and speaks the language the user chose.
// Not for the port, the link, the file or the pass: the session holds those
// (drive_session.h), and the core does the transfer.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/pass.h"
#include "ui/controls.h"
#include "ui/dialog.h"
#include "ui/drive_session.h"
#include "ui/labeled_progress.h"
#include "ui/message_map.h"
#include "ui/profile.h"

namespace torvane {

// Posted by the end of a compare pass: the result is shown once the pass's own handling
// (which may be a chunk the reader thread is waiting on) has returned.
constexpr UINT kWmShowCompareResult = WM_APP + 2;

// The dialog is the pass's view and the session's owner.
class CDriveToolDlg : public CDialog, private IPassEvents, private ISessionOwner {
  public:
    explicit CDriveToolDlg(HWND parent = nullptr);
    ~CDriveToolDlg() override = default;

  protected:
    BOOL OnInitDialog() override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void OnOK() override;
    void OnCancel() override;

  private:
    // Handlers.
    void OnPortDropDown();
    void OnConnectButton();
    void OnOpenButton();
    void OnReadButton() { StartPass(PassKind::kRead); }
    void OnWriteButton() { StartPass(PassKind::kWrite); }
    LRESULT OnSysCommand(WPARAM command, LPARAM lParam);
    void OnSettings();
    void OnCompare();
    void OnLanguage();
    LRESULT OnPaint(WPARAM, LPARAM);
    LRESULT OnQueryDragIcon(WPARAM, LPARAM);
    LRESULT OnShowCompareResult(WPARAM, LPARAM);

    void AttachControls();
    void AddSystemMenuEntries();
    // Every text the dialog itself shows, in the current language.
    void ShowTexts();
    bool PassUnderWay();
    // chosenLines: a WRITE of these lines of the opened file alone (the compare result's
    // ticked rows); nothing: the pass goes over the whole file.
    void StartPass(PassKind kind, const std::optional<std::vector<size_t>>& chosenLines = {});
    // READ, WRITE and the compare (button and menu entry) go on and off together.
    void EnableRead(bool enable);
    // The settings button and menu entry: off while a pass runs.
    void EnableSettings(bool enable);
    void FocusNextStep();
    void SetEditText(CEdit& edit, std::string_view cp949Text);
    void ShowMessage(const std::wstring& text);
    void ResetProgress();
    void ReadProfile();
    // Beside Connect: while connected, the link in use and below it what the settings
    // changed for the next Connect, with the port list greyed; while not, the gateway
    // Connect will open with the port list greyed, or nothing with the list on.
    void ShowLink();
    // After a dialog of its own has closed: OPEN when it is on, else the next step.
    void FocusAfterDialog();
    // The caption, with the opened file's name after the program's.
    void ShowCaption();

    // IPassEvents
    void ModelDetected(DriveModel model) override;
    void ProgressSetup(int32_t range) override;
    void ProgressStep(int32_t registers) override;
    void RangeClamped(std::string_view reportLine, bool first) override;
    void PassEnded(const PassResult& result) override;
    void ShowEndMessage(const PassResult& result);
    void ShowCompareResult(const PassResult& result);

    // ISessionOwner
    void WriteFailed(WriteFailure failure) override;

    static const MessageEntry<CDriveToolDlg> kMessageMap[];

    CComboBox m_portList;
    CCheckBox m_connect;  // push-like
    CButton m_open, m_read, m_write, m_settingsButton, m_compareButton;
    CEdit m_model;           // the drive model a pass found
    CEdit m_status;          // "Check Error" once a write clamped a value; retries; refused blocks;
                             // a pass cut off by Disconnect
    CEdit m_range;           // the range report, and the registers a verify found different
    CStatic m_gatewayShown;  // the link line (in use, or the gateway Connect will open)
    CStatic m_linkPending;   // settings that wait for the next Connect
    CLabeledProgressCtrl m_progress;

    // What the boxes show, as the passes and OPEN left it (code page 949).
    std::string m_strStatus;
    std::string m_strRange;
    HICON m_hIcon;
    std::wstring m_caption;  // the template's, without a file name
    // What the open connection was opened with (the settings may have changed since), and
    // the block requests of the last pass that read blocks (0: none).
    struct OpenLink {
        int port = 0;         // the COM port, when no gateway
        std::string gateway;  // UTF-8
        LineSettings line;
    } m_openLink;
    uint32_t m_blockRequests = 0;
    ProgramSettings m_settings;  // from the profile, then as the settings dialog left them
    // What a completed compare leaves for its result dialog, taken when it ended so that
    // nothing done before the dialog shows can change it.
    struct CompareOutcome {
        uint32_t registers = 0;
        std::vector<CompareEntry> differences;
        std::string driveValues;  // as a read pass would save them, code page 949
        std::vector<std::wstring> openedFiles;
    };
    std::unique_ptr<CompareOutcome> m_compareOutcome;
    // Declared last, so it goes first: its port's reader thread and its pass reach back
    // into this dialog until then.
    CDriveSession m_session;
};

}  // namespace torvane
