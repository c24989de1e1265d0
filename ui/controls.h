// Typed handles on the controls a dialog template made: a push button, a check box (the
// push-like Connect is one), an edit box, a combo box and a label. Each is attached to its
// control by id once, when the dialog starts; from then on the dialog speaks to the object.
// Not for creating controls or handling their messages: the template makes them, the
// dialog's message map hears them (wnd.h takes over a control's own messages).
#pragma once

#include <windows.h>

#include <cstddef>
#include <span>
#include <string>

namespace torvane {

class CControl {
  public:
    CControl() = default;
    CControl(const CControl&) = delete;
    CControl& operator=(const CControl&) = delete;

    // The control `id` of `dialog`; false when the template has none.
    bool Attach(HWND dialog, int id);
    HWND Handle() const { return m_hWnd; }

    void SetText(const std::wstring& text) const;
    std::wstring Text() const;
    void Enable(bool enable) const;
    bool Enabled() const;
    // Shown without taking the focus or the activation.
    void Show(bool show) const;
    // The dialog manager's way to move the focus: Enter then presses a push button that
    // has it, and an edit box gets its text selected.
    void Focus() const;

  protected:
    LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return ::SendMessageW(m_hWnd, message, wParam, lParam);
    }

    HWND m_hWnd = nullptr;
};

class CButton : public CControl {};

class CStatic : public CControl {};

class CCheckBox : public CControl {
  public:
    bool Checked() const;
    void SetChecked(bool checked) const;
};

class CEdit : public CControl {
  public:
    // The most characters the user may type.
    void LimitText(size_t characters) const;
};

class CComboBox : public CControl {
  public:
    void Add(const std::wstring& item) const;
    // The selected item's index; -1 when none is.
    int Selected() const;
    // -1 selects nothing.
    void Select(int index) const;
};

// A control whose text comes from the string table: what a dialog re-sets when the
// language changes.
struct ControlText {
    int control;
    UINT text;
};

// Sets each listed control of `dialog` to its text in the current language.
void SetControlTexts(HWND dialog, std::span<const ControlText> texts);

// The window of control `id`, for the window layer's own use (subclassing a control the
// template made, the template's initialisation data); null when there is none.
HWND ControlWindow(HWND dialog, int id);

}  // namespace torvane
