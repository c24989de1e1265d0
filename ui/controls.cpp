// The typed controls: each call is the one message the control understands for it.
// Not for what the dialogs do with them.
#include "ui/controls.h"

#include "ui/resource_text.h"

namespace torvane {

HWND ControlWindow(HWND dialog, int id) { return ::GetDlgItem(dialog, id); }

bool CControl::Attach(HWND dialog, int id) {
    m_hWnd = ControlWindow(dialog, id);
    return m_hWnd != nullptr;
}

void CControl::SetText(const std::wstring& text) const { ::SetWindowTextW(m_hWnd, text.c_str()); }

std::wstring CControl::Text() const {
    std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(m_hWnd)) + 1, L'\0');
    text.resize(
        static_cast<size_t>(::GetWindowTextW(m_hWnd, text.data(), static_cast<int>(text.size()))));
    return text;
}

void CControl::Enable(bool enable) const { ::EnableWindow(m_hWnd, enable ? TRUE : FALSE); }

bool CControl::Enabled() const { return ::IsWindowEnabled(m_hWnd) != FALSE; }

void CControl::Show(bool show) const { ::ShowWindow(m_hWnd, show ? SW_SHOWNA : SW_HIDE); }

void CControl::Focus() const {
    ::SendMessageW(::GetParent(m_hWnd), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(m_hWnd), TRUE);
}

bool CCheckBox::Checked() const { return Send(BM_GETCHECK) == BST_CHECKED; }

void CCheckBox::SetChecked(bool checked) const {
    Send(BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED);
}

void CEdit::LimitText(size_t characters) const { Send(EM_LIMITTEXT, characters); }

void CComboBox::Add(const std::wstring& item) const {
    Send(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
}

int CComboBox::Selected() const { return static_cast<int>(Send(CB_GETCURSEL)); }

void CComboBox::Select(int index) const { Send(CB_SETCURSEL, static_cast<WPARAM>(index)); }

void SetControlTexts(HWND dialog, std::span<const ControlText> texts) {
    for (const ControlText& t : texts)
        ::SetWindowTextW(ControlWindow(dialog, t.control), LoadText(t.text).c_str());
}

}  // namespace torvane
