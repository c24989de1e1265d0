// The port combo box's items, made from the machine's list of serial ports, and the port
// number an item stands for.
// Not for finding the ports: ListSerialPorts (serial/ports_win32.cpp) does that.
#include "ui/port_list.h"

#include <algorithm>
#include <string>

#include "platform/win_text.h"

namespace torvane {

namespace {

std::wstring ItemText(HWND combo, int index) {
    const LRESULT length = ::SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == CB_ERR) return {};
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const LRESULT got = ::SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index),
                                       reinterpret_cast<LPARAM>(text.data()));
    text.resize(got == CB_ERR ? 0 : static_cast<size_t>(got));
    return text;
}

// The name an item starts with: everything before the first space.
std::wstring_view NameOfItem(std::wstring_view item) { return item.substr(0, item.find(L' ')); }

// Wide enough for the longest item in the box's own font, and never narrower than the box.
void FitDroppedWidth(HWND combo) {
    const HDC dc = ::GetDC(combo);
    if (!dc) return;
    const HGDIOBJ font = reinterpret_cast<HGDIOBJ>(::SendMessageW(combo, WM_GETFONT, 0, 0));
    const HGDIOBJ old = font ? ::SelectObject(dc, font) : nullptr;
    LONG widest = 0;
    const int count = static_cast<int>(::SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        const std::wstring text = ItemText(combo, i);
        SIZE size{};
        if (::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size))
            widest = std::max(widest, size.cx);
    }
    if (old) ::SelectObject(dc, old);
    ::ReleaseDC(combo, dc);
    RECT box{};
    ::GetWindowRect(combo, &box);
    // Room for the list's scroll bar and the item's margins.
    const LONG width =
        widest + ::GetSystemMetrics(SM_CXVSCROLL) + 2 * ::GetSystemMetrics(SM_CXEDGE) + 8;
    ::SendMessageW(combo, CB_SETDROPPEDWIDTH,
                   static_cast<WPARAM>(std::max(width, box.right - box.left)), 0);
}

}  // namespace

int PortNumberFromName(std::wstring_view name) {
    if (name.size() < 4 || name.size() > 6 || name.substr(0, 3) != L"COM" || name[3] == L'0')
        return 0;
    int n = 0;
    for (wchar_t c : name.substr(3)) {
        if (c < L'0' || c > L'9') return 0;
        n = n * 10 + (c - L'0');
    }
    return n <= kMaxPortNumber ? n : 0;
}

std::wstring PortItemText(const PortInfo& port) {
    const std::wstring name = Utf8ToWide(port.name);
    std::wstring description = Utf8ToWide(port.description);
    // "USB Serial Port (COM3)", and on Korean Windows "통신 포트(COM1)": the name again.
    const std::wstring tail = L"(" + name + L")";
    if (description.size() >= tail.size() &&
        description.compare(description.size() - tail.size(), tail.size(), tail) == 0)
        description.resize(description.size() - tail.size());
    while (!description.empty() && description.back() == L' ') description.pop_back();
    if (description.empty()) return name;
    // Two spaces: the name stays apart from a description that has spaces of its own.
    return name + L"  " + description;
}

void ShowPorts(HWND combo, const std::vector<PortInfo>& ports) {
    std::vector<std::wstring> items;
    for (const PortInfo& port : ports)
        if (PortNumberFromName(Utf8ToWide(port.name)) != 0) items.push_back(PortItemText(port));
    if (items.empty())
        for (int n = 1; n <= 9; ++n) items.push_back(L"COM" + std::to_wstring(n));
    ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    for (const std::wstring& item : items)
        ::SendMessageW(combo, CB_INSERTSTRING, static_cast<WPARAM>(-1),
                       reinterpret_cast<LPARAM>(item.c_str()));
    FitDroppedWidth(combo);
}

int PortNumberAt(HWND combo, int index) {
    if (index < 0) return 0;
    return PortNumberFromName(NameOfItem(ItemText(combo, index)));
}

void SelectPortNumber(HWND combo, int number) {
    const int count = static_cast<int>(::SendMessageW(combo, CB_GETCOUNT, 0, 0));
    int found = -1;
    for (int i = 0; i < count && found < 0; ++i)
        if (number != 0 && PortNumberAt(combo, i) == number) found = i;
    ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(found), 0);
}

}  // namespace torvane
