// Reads integers from the program's private profile.
// Not for writing it: nothing the program does changes it.
#include "ui/profile.h"
#include "ui/message_box.h"

#include <windows.h>

namespace torvane {

std::wstring ProfilePath() {
    std::wstring ini = ModulePath();
    if (ini.empty()) return L"torvane.ini";
    const size_t slash = ini.find_last_of(L"\\/");
    const size_t dot = ini.find_last_of(L'.');
    if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash)) ini.erase(dot);
    return ini + L".ini";
}

int ProfileInt(const std::wstring& iniPath, const wchar_t* section, const wchar_t* key,
               int fallback) {
    return static_cast<int>(::GetPrivateProfileIntW(section, key, fallback, iniPath.c_str()));
}

}  // namespace torvane
