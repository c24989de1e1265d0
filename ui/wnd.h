// CWnd: a C++ object that takes over an existing control's window procedure, so a class
// can handle some of the control's messages and leave the rest to the control.
// Not for dialogs (dialog.h runs those) and not for creating windows.
#pragma once

#include <windows.h>

namespace torvane {

class CWnd {
  public:
    CWnd() = default;
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // Routes the control's messages through WindowProc. False when the object already
    // has a window or hwnd is not one.
    bool SubclassWindow(HWND hwnd);
    // Gives the control its own procedure back; the object has no window afterwards.
    void UnsubclassWindow();

    HWND GetSafeHwnd() const { return m_hWnd; }

  protected:
    // Handles one message; the base passes everything to the control's own procedure.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The control's own handling of a message.
    LRESULT Default(UINT message, WPARAM wParam, LPARAM lParam);

    HWND m_hWnd = nullptr;

  private:
    static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    WNDPROC m_oldProc = nullptr;
};

}  // namespace torvane
