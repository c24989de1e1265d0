// CAboutDialog: the About box (template 100): the icon, the name and version, and OK.
// Not for anything the user can change: nothing is read back from it.
#pragma once

#include "ui/controls.h"
#include "ui/dialog.h"
#include "ui/resource.h"
#include "ui/resource_text.h"

namespace torvane {

class CAboutDialog : public CDialog {
  public:
    explicit CAboutDialog(HWND parent) : CDialog(IDD_ABOUTBOX, parent) {}

  protected:
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        ::SetWindowTextW(m_hWnd, LoadText(IDS_ABOUT_CAPTION).c_str());
        // The release line below the version reads the same in every language.
        static constexpr ControlText kTexts[] = {{IDC_ABOUT_VERSION, IDS_ABOUT_VERSION},
                                                 {IDOK, IDS_OK}};
        SetControlTexts(m_hWnd, kTexts);
        return TRUE;
    }
};

}  // namespace torvane
