// The program's entry point and its one application object.
// Not for the window: drive_tool_dlg.cpp.
#include "ui/drive_tool_app.h"

#include <commctrl.h>

#include "ui/drive_tool_dlg.h"

namespace torvane {

BOOL CDriveToolApp::InitInstance() {
    // The main dialog's template names the common progress bar class and the compare
    // result's the list view class: both must be registered before a dialog is created.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_LISTVIEW_CLASSES};
    ::InitCommonControlsEx(&controls);

    CDriveToolDlg dialog;
    dialog.DoModal();  // how it ended makes no difference
    return FALSE;
}

}  // namespace torvane

namespace {
torvane::CDriveToolApp theApp;
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    theApp.InitInstance();
    return 0;
}
