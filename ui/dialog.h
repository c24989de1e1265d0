// CDialog: a modal dialog from a dialog template, with its message map, data exchange
// between controls and members, and the usual OK and Cancel endings. The dialogs reach
// their controls through typed objects (controls.h), attached once when they start.
// Not for modeless dialogs or property sheets: the program has neither.
#pragma once

#include <windows.h>

namespace torvane {

class CDialog {
  public:
    // parent: the window the dialog is modal to (none for the program's main window).
    explicit CDialog(UINT templateId, HWND parent = nullptr);
    virtual ~CDialog() = default;
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;

    // Shows the dialog and returns how it ended (IDOK, IDCANCEL or EndDialog's value);
    // -1 when the template cannot be loaded.
    INT_PTR DoModal();
    void EndDialog(INT_PTR result);
    // save: copy the controls into the members; otherwise the members into the controls.
    void UpdateData(bool save);

    HWND GetSafeHwnd() const { return m_hWnd; }

  protected:
    // The base adds the template's initialisation data (combo box items) and copies the
    // members into the controls. Returns TRUE to let the system set the focus.
    virtual BOOL OnInitDialog();
    virtual void DoDataExchange(bool save);
    // IDOK: copies the controls into the members, then ends the dialog with IDOK.
    virtual void OnOK();
    virtual void OnCancel();
    // The class's message map. True when an entry handled the message.
    virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    // From inside a handler: have the dialog do its default processing of the message
    // being handled, as if no handler had been there.
    LRESULT Default();

    HWND m_hWnd = nullptr;

  private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void ApplyInitData();

    UINT m_templateId;
    HWND m_parent;
    bool m_wantDefault = false;  // set by Default() during one handler
};

}  // namespace torvane
