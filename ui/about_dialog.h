// CAboutDialog: the About box (template 100): the icon, the name and version, and OK.
// Not for anything the user can change: nothing is read back from it.
#pragma once

#include "ui/dialog.h"
#include "ui/resource.h"

namespace torvane {

class CAboutDialog : public CDialog {
  public:
    explicit CAboutDialog(HWND parent) : CDialog(IDD_ABOUTBOX, parent) {}
};

}  // namespace torvane
