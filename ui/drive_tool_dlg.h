// CDriveToolDlg: the program's main window. It holds the transfer engine (and with it the
// transfer state), shows what the engine shows, offers the port, Connect, OPEN, READ and
// WRITE, in its system menu the settings and the compare, and is the window the serial
// port hands received bytes to.
// Not for the transfer itself: OPEN, READ, WRITE, the compare and the answers are the
// engine's.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/transfer_engine.h"
#include "platform/file_store.h"
#include "serial/comm.h"
#include "ui/dialog.h"
#include "ui/labeled_progress.h"
#include "ui/message_map.h"
#include "ui/profile.h"

namespace torvane {

// The one serial port of the program. The dialog closes it when the dialog goes.
extern CComm g_comm;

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

// The dialog is the engine's view, port, timer and file store, and the serial port's owner.
class CDriveToolDlg : public CDialog,
                      private ITransferView,
                      private IFramePort,
                      private IAnswerTimer,
                      private ICommOwner {
  public:
    explicit CDriveToolDlg(HWND parent = nullptr);
    ~CDriveToolDlg() override;

    CTransferEngine& Engine() { return m_engine; }

  protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(bool save) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void OnOK() override;
    void OnCancel() override;

  private:
    // Handlers.
    void OnConnectButton();
    void OnOpenButton() { m_engine.OnOpenButton(); }
    void OnReadButton() { m_engine.OnReadButton(); }
    void OnWriteButton();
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
    void ReadProfile();
    // The settings that take effect at once; the line settings wait for the next Connect.
    void ApplySettings();

    // ITransferView
    void ShowMessage(std::string_view utf8Text) override;
    void EnableControl(int id, bool enable) override;
    void SetEditText(int id, std::string_view cp949Text) override;
    bool ChooseFile(std::string& utf8Path) override;
    void ExchangeData(bool fromControls) override { UpdateData(fromControls); }
    void ProgressSetStep(int32_t step) override { m_ctlProgress.SetStep(step); }
    void ProgressSetPos(int32_t pos) override { m_ctlProgress.SetPos(pos); }
    void ProgressSetDrawText(bool draw) override { m_ctlProgress.SetDrawText(draw ? TRUE : FALSE); }
    void ProgressSetRange(int32_t lower, int32_t upper) override {
        m_ctlProgress.SetRange(lower, upper);
    }
    void ProgressStepIt() override { m_ctlProgress.StepIt(); }
    void PassEnded() override;

    // IFramePort
    void DiscardInput() override { g_comm.PurgeInput(); }
    void WriteCommBlock(const uint8_t* bytes, uint32_t length) override;

    // IAnswerTimer
    void StartAnswerTimer(uint32_t milliseconds) override;
    void StopAnswerTimer() override;

    // ICommOwner (HandOff and PortLost run on the reader thread)
    void HandOff(size_t count) override;
    void WriteFailed(WriteFailure failure) override;
    void PortLost() override;

    static const MessageEntry<CDriveToolDlg> kMessageMap[];

    // The file store is declared before the engine, which keeps a reference to it.
    CFileStorePort<CFileStore> m_fileStore;
    CTransferEngine m_engine;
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
    ULONGLONG m_answerDeadline = 0;  // GetTickCount64 at which the awaited answer is late
    // The dialog's window as the reader thread sees it: written by the dialog's thread
    // before any port can open and cleared before the port is closed for good; read by
    // the reader thread in HandOff and PortLost.
    std::atomic<HWND> m_hNotify{nullptr};
};

}  // namespace torvane
