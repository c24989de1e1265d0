// CSettingsDialog: "통신 설정" (template 103), opened from its button or the system menu.
// Shows the link, gateway and pass settings, checks them when the user presses 확인 and
// hands them back.
// Not for saving or applying them: the main dialog writes the profile, sets the link,
// and gives the port its line settings at the next Connect.
#pragma once

#include "core/doctor.h"
#include "ui/controls.h"
#include "ui/dialog.h"
#include "ui/drive_session.h"
#include "ui/profile.h"

namespace torvane {

class CSettingsDialog : public CDialog, private IDoctorEvents {
  public:
    // connected: the port is open, so the line settings wait for the next Connect (the
    // dialog says so). "자동 찾기" searches over `session`'s port: COM port `portNumber`,
    // or the gateway the field names; only while no port is open (and with a session).
    CSettingsDialog(HWND parent, const ProgramSettings& settings, bool connected,
                    CDriveSession* session = nullptr, int portNumber = 0);

    // After DoModal returned IDOK: the settings as the user left them, all in range.
    const ProgramSettings& Settings() const { return m_settings; }

  protected:
    BOOL OnInitDialog() override;
    // Ends the dialog only when every field is in range; otherwise the first bad field
    // gets a message and the focus, and the dialog stays.
    void OnOK() override;
    void OnCancel() override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

  private:
    // The number in an edit field when it is one (digits only) within [low, high].
    static bool NumberField(const CEdit& field, int low, int high, int& value);
    void RefuseField(const CEdit& field, UINT messageId);
    // 자동 찾기: the search runs on this thread (the session's window brings its bytes and
    // time-outs through the dialog's message loop); the fields wait until it ends.
    void OnAutoFind();
    void EnableFields(bool enable);
    void Trying(const std::optional<LineTrial>& line, uint8_t firstUnit, uint8_t lastUnit,
                size_t step, size_t steps) override;
    void EchoFound() override {}
    void DriveFound(const DoctorResult::Drive&) override {}
    void SearchEnded(const DoctorResult& result) override;
    void ShowSearchResult();

    CComboBox m_baud, m_parity, m_stopBits;
    CEdit m_unit, m_timeout, m_retries, m_gap, m_block, m_gateway;
    CCheckBox m_echo, m_verify, m_backup;
    CCheckBox m_changedOnly;
    CStatic m_connectedNote;
    CButton m_autoFind;
    HWND m_findProgress = nullptr;
    DoctorResult m_found;  // the last search's, until the dialog shows it

    ProgramSettings m_settings;
    bool m_connected;
    CDriveSession* m_session;
    int m_portNumber;
};

}  // namespace torvane
