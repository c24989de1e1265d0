// The program's entry point and its one application object.
// Not for the window: drive_tool_dlg.cpp.
#include "ui/drive_tool_app.h"

#include <commctrl.h>

#include <memory>

#include "ui/drive_tool_dlg.h"

namespace torvane {

namespace {

// The setup and the uninstaller (packaging/NSIS.template.in) look for this name to learn that
// the program is running, and ask for it to be closed before they touch its files. It only
// tells that a copy runs: another copy may start beside it, as it always could.
constexpr wchar_t kRunningMutex[] = L"TORVANE.Running";

struct HandleCloser {
    void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};

}  // namespace

BOOL CDriveToolApp::InitInstance() {
    // Held until the program ends; Windows lets it go with the last handle.
    const std::unique_ptr<void, HandleCloser> running(
        ::CreateMutexW(nullptr, FALSE, kRunningMutex));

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
