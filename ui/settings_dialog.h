// CSettingsDialog: "통신 설정" (template 103), opened from its button or the system menu.
// Shows the link, gateway and pass settings, checks them when the user presses 확인 and
// hands them back.
// Not for saving or applying them: the main dialog writes the profile, sets the link,
// and gives the port its line settings at the next Connect.
#pragma once

#include "ui/controls.h"
#include "ui/dialog.h"
#include "ui/profile.h"

namespace torvane {

class CSettingsDialog : public CDialog {
  public:
    // connected: the port is open, so the line settings wait for the next Connect (the
    // dialog says so).
    CSettingsDialog(HWND parent, const ProgramSettings& settings, bool connected);

    // After DoModal returned IDOK: the settings as the user left them, all in range.
    const ProgramSettings& Settings() const { return m_settings; }

  protected:
    BOOL OnInitDialog() override;
    // Ends the dialog only when every field is in range; otherwise the first bad field
    // gets a message and the focus, and the dialog stays.
    void OnOK() override;

  private:
    // The number in an edit field when it is one (digits only) within [low, high].
    static bool NumberField(const CEdit& field, int low, int high, int& value);
    void RefuseField(const CEdit& field, UINT messageId);

    CComboBox m_baud, m_parity, m_stopBits;
    CEdit m_unit, m_timeout, m_retries, m_gap, m_block, m_gateway;
    CCheckBox m_echo, m_verify, m_backup;
    CCheckBox m_changedOnly;
    CStatic m_connectedNote;

    ProgramSettings m_settings;
    bool m_connected;
};

}  // namespace torvane
