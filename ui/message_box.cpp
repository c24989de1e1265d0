// The program's message boxes and their title.
// Not for the texts: the pass and the dialogs choose those.
#include "ui/message_box.h"

#include <vector>

namespace torvane {

std::wstring ModulePath() {
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) return std::wstring(path.data(), n);
        path.resize(path.size() * 2);  // a long path was cut short
    }
}

std::wstring AppTitle() {
    std::wstring name = ModulePath();
    if (name.empty()) return L"torvane";
    name.erase(0, name.find_last_of(L"\\/") + 1);  // npos + 1 == 0: no folder part
    const size_t dot = name.find_last_of(L'.');
    if (dot != std::wstring::npos && dot > 0) name.erase(dot);
    return name;
}

void ShowMessageBox(HWND owner, std::wstring_view text) {
    const std::wstring body(text);
    ::MessageBoxW(owner, body.c_str(), AppTitle().c_str(), MB_OK | MB_ICONWARNING);
}

bool AskYesNo(HWND owner, std::wstring_view text) {
    const std::wstring body(text);
    return ::MessageBoxW(owner, body.c_str(), AppTitle().c_str(),
                         MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

}  // namespace torvane
