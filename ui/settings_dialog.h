// CSettingsDialog: "통신 설정" (template 103), opened from its button or the system menu.
// Shows the link, gateway and pass settings, checks them when the user presses 확인 and
// hands them back.
// Not for saving or applying them: the main dialog writes the profile, sets the engine,
// and gives the port its line settings at the next Connect.
#pragma once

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
    bool NumberField(int id, int low, int high, int& value) const;
    void RefuseField(int id, UINT messageId);

    ProgramSettings m_settings;
    bool m_connected;
};

}  // namespace torvane
