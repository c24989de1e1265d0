// CDialog: the dialog procedure behind every dialog of the program and the template's
// initialisation data.
// Not for the dialogs themselves (drive_tool_dlg.cpp, about_dialog.cpp).
#include "ui/dialog.h"

#include <cstring>
#include <string>

#include "ui/controls.h"
#include "ui/resource.h"

static_assert(DIALOG_INIT_CB_ADDSTRING == CB_ADDSTRING);

namespace torvane {

namespace {

// Messages whose dialog-procedure return value is the message's result itself; for all
// others the result goes through DWLP_MSGRESULT and the procedure returns TRUE.
bool ReturnsResultDirectly(UINT message) {
    switch (message) {
        case WM_CHARTOITEM:
        case WM_COMPAREITEM:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
        case WM_INITDIALOG:
        case WM_QUERYDRAGICON:
        case WM_VKEYTOITEM:
            return true;
        default:
            return false;
    }
}

}  // namespace

CDialog::CDialog(UINT templateId, HWND parent) : m_templateId(templateId), m_parent(parent) {}

INT_PTR CDialog::DoModal() {
    return ::DialogBoxParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(m_templateId), m_parent,
                             &CDialog::DialogProc, reinterpret_cast<LPARAM>(this));
}

void CDialog::EndDialog(INT_PTR result) {
    if (m_hWnd) ::EndDialog(m_hWnd, result);
}

void CDialog::UpdateData(bool save) {
    if (m_hWnd) DoDataExchange(save);
}

BOOL CDialog::OnInitDialog() {
    ApplyInitData();
    UpdateData(false);
    return TRUE;
}

void CDialog::DoDataExchange(bool) {}

void CDialog::OnOK() {
    UpdateData(true);
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

bool CDialog::OnMessage(UINT, WPARAM, LPARAM, LRESULT&) { return false; }

LRESULT CDialog::Default() {
    m_wantDefault = true;
    return 0;
}

// The records of resource RT_DIALOG_INIT with the template's id: control id (WORD),
// message (WORD), byte count (DWORD), then the message's text, UTF-16 with its zero.
void CDialog::ApplyInitData() {
    const HMODULE module = ::GetModuleHandleW(nullptr);
    const HRSRC found =
        ::FindResourceW(module, MAKEINTRESOURCEW(m_templateId), MAKEINTRESOURCEW(RT_DIALOG_INIT));
    if (!found) return;
    const HGLOBAL loaded = ::LoadResource(module, found);
    const auto* data = static_cast<const BYTE*>(loaded ? ::LockResource(loaded) : nullptr);
    if (!data) return;
    const DWORD size = ::SizeofResource(module, found);
    DWORD at = 0;
    while (at + sizeof(WORD) <= size) {
        WORD id = 0;
        std::memcpy(&id, data + at, sizeof id);
        if (id == 0 || at + 8 > size) break;
        WORD message = 0;
        DWORD length = 0;
        std::memcpy(&message, data + at + 2, sizeof message);
        std::memcpy(&length, data + at + 4, sizeof length);
        at += 8;
        if (length > size - at) break;
        std::wstring text(length / sizeof(wchar_t), L'\0');
        std::memcpy(text.data(), data + at, text.size() * sizeof(wchar_t));
        at += length;
        ::SendMessageW(ControlWindow(m_hWnd, id), message, 0,
                       reinterpret_cast<LPARAM>(text.c_str()));
    }
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<CDialog*>(lParam);
        ::SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        self->m_hWnd = hwnd;
        return self->HandleMessage(message, wParam, lParam);
    }
    auto* self = reinterpret_cast<CDialog*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
    if (!self) return FALSE;  // before WM_INITDIALOG (WM_SETFONT and the like)
    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrW(hwnd, DWLP_USER, 0);
        self->m_hWnd = nullptr;
        return FALSE;
    }
    return self->HandleMessage(message, wParam, lParam);
}

INT_PTR CDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // A handler may pump messages (a message box, a nested dialog) and so re-enter here;
    // each level keeps its own request for default processing.
    const bool outerWantDefault = m_wantDefault;
    m_wantDefault = false;

    LRESULT result = 0;
    bool handled;
    if (message == WM_INITDIALOG) {
        result = OnInitDialog();
        handled = true;
    } else {
        handled = OnMessage(message, wParam, lParam, result);
    }
    if (!handled && message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        if (LOWORD(wParam) == IDOK) {
            OnOK();
            handled = true;
        } else if (LOWORD(wParam) == IDCANCEL) {
            OnCancel();
            handled = true;
        }
    }

    const bool wantDefault = m_wantDefault;
    m_wantDefault = outerWantDefault;
    if (!handled || wantDefault) return FALSE;
    if (ReturnsResultDirectly(message)) return static_cast<INT_PTR>(result);
    if (m_hWnd) ::SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, result);
    return TRUE;
}

}  // namespace torvane
