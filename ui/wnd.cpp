// CWnd: window-procedure subclassing of an existing control.
// Not for dialogs (dialog.cpp).
#include "ui/wnd.h"

namespace torvane {

namespace {

// The object behind a subclassed window. A window property rather than GWLP_USERDATA,
// which belongs to whoever created the control.
constexpr wchar_t kObjectProperty[] = L"torvane.CWnd";

}  // namespace

CWnd::~CWnd() { UnsubclassWindow(); }

bool CWnd::SubclassWindow(HWND hwnd) {
    if (m_hWnd || !::IsWindow(hwnd)) return false;
    if (!::SetPropW(hwnd, kObjectProperty, this)) return false;
    m_hWnd = hwnd;
    m_oldProc = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::SubclassProc)));
    return true;
}

void CWnd::UnsubclassWindow() {
    if (!m_hWnd) return;
    ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_oldProc));
    ::RemovePropW(m_hWnd, kObjectProperty);
    m_hWnd = nullptr;
    m_oldProc = nullptr;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return Default(message, wParam, lParam);
}

LRESULT CWnd::Default(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::CallWindowProcW(m_oldProc, m_hWnd, message, wParam, lParam);
}

LRESULT CALLBACK CWnd::SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = static_cast<CWnd*>(::GetPropW(hwnd, kObjectProperty));
    if (!self) return ::DefWindowProcW(hwnd, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        // The window's last message: let the control finish with it, then forget the
        // window, so the object reports "no window" from now on.
        const WNDPROC old = self->m_oldProc;
        self->UnsubclassWindow();
        return ::CallWindowProcW(old, hwnd, message, wParam, lParam);
    }
    return self->WindowProc(message, wParam, lParam);
}

}  // namespace torvane
