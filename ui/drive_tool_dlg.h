// CDriveToolDlg: the program's main window. It holds the serial port, the link to the drive,
// the opened parameter file and the pass under way, maps what a pass tells it to its
// controls, offers the port, Connect, OPEN, READ and WRITE, the settings and the compare (as
// buttons and in its system menu), and is the window the serial port hands received bytes to.
// Not for the transfer itself: the file, the link and the pass are the core's.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/link.h"
#include "core/parameter_file.h"
#include "core/pass.h"
#include "platform/file_store.h"
#include "serial/comm.h"
#include "ui/dialog.h"
#include "ui/labeled_progress.h"
#include "ui/message_map.h"
#include "ui/profile.h"

namespace torvane {

// Sent by the reader thread with each received chunk (wParam = byte count); the reader
// waits until the dialog has handled it.
constexpr UINT kWmCommRxChar = WM_USER + 100;  // 1124
// Posted by the reader thread when the port has gone away; handled on the dialog's thread.
constexpr UINT kWmPortLost = WM_APP + 1;
// Posted by the end of a compare pass: the result is shown once the pass's own handling
// (which may be a chunk the reader thread is waiting on) has returned.
constexpr UINT kWmShowCompareResult = WM_APP + 2;
// The answer time-out's timer on the dialog.
constexpr UINT_PTR kAnswerTimerId = 1;

// The dialog is the pass's view, the link's port and timer, and the serial port's owner.
class CDriveToolDlg : public CDialog,
                      private IPassEvents,
                      private IFramePort,
                      private IAnswerTimer,
                      private ICommOwner {
  public:
    explicit CDriveToolDlg(HWND parent = nullptr);
    ~CDriveToolDlg() override;

  protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(bool save) override;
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
    LRESULT OnPaint(WPARAM, LPARAM);
    LRESULT OnQueryDragIcon(WPARAM, LPARAM);
    LRESULT OnCommRxChar(WPARAM count, LPARAM);
    LRESULT OnTimer(WPARAM timerId, LPARAM);
    LRESULT OnPortLostMessage(WPARAM, LPARAM);
    LRESULT OnShowCompareResult(WPARAM, LPARAM);

    PortSettings GetPortSettings();
    bool PassUnderWay();
    void StartPass(PassKind kind);
    void EnableControl(int id, bool enable);
    // The settings button and menu entry: off while a pass runs.
    void EnableSettings(bool enable);
    void FocusNextStep();
    void SetEditText(int id, std::string_view cp949Text);
    void ShowMessage(std::string_view utf8Text);
    void ResetProgress();
    void ReadProfile();
    // The settings that take effect at once; the line settings wait for the next Connect.
    void ApplySettings();
    // The gateway Connect will open, beside Connect, with the port list greyed; or
    // nothing, with the port list on, while none is set.
    void ShowGateway();

    // IPassEvents
    void ModelDetected(DriveModel model) override;
    void ProgressSetup(int32_t range) override;
    void ProgressStep(int32_t registers) override;
    void RangeClamped(std::string_view reportLine, bool first) override;
    void PassEnded(const PassResult& result) override;
    void ShowEndMessage(const PassResult& result);
    void ShowCompareResult(const PassResult& result);

    // IFramePort
    void DiscardInput() override { m_comm.PurgeInput(); }
    void WriteCommBlock(const uint8_t* bytes, uint32_t length) override;

    // IAnswerTimer
    uint64_t NowUs() override;
    void StartTimerUntil(uint64_t dueUs) override;
    void StopTimer() override;

    // ICommOwner (HandOff and PortLost run on the reader thread)
    void HandOff(size_t count) override;
    void WriteFailed(WriteFailure failure) override;
    void PortLost() override;

    static const MessageEntry<CDriveToolDlg> kMessageMap[];

    CFileStorePort<CFileStore> m_fileStore;
    // The link keeps references to this dialog as its port and timer; the pass to the
    // link, the file store and the opened file, so it is declared after them all.
    CModbusLink m_link;
    std::optional<CParameterFile> m_file;
    std::unique_ptr<CPass> m_pass;
    // What the boxes show, as the passes and OPEN left it (code page 949).
    std::string m_strStatus;  // edit 1030: "Check Error" once a write clamped a value
    std::string m_strRange;   // edit 1027: the range report
    int32_t m_nPort = -1;     // combo box 1001 selection (0 = the first item)
    int32_t m_nFunc = -1;     // profile value "FUNC"; selects nothing the link uses
    HICON m_hIcon;
    CLabeledProgressCtrl m_ctlProgress;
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
    LARGE_INTEGER m_clockFrequency{};  // QueryPerformanceCounter ticks per second
    // The dialog's window as the reader thread sees it: written by the dialog's thread
    // before any port can open and cleared before the port is closed for good; read by
    // the reader thread in HandOff and PortLost.
    std::atomic<HWND> m_hNotify{nullptr};
    // The serial port, declared last so it closes first: until then its reader thread may
    // hand chunks to this window.
    CComm m_comm;
};

}  // namespace torvane
