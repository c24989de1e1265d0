// The port combo box's items from the registry's list of serial ports.
// Not for the template's items (torvane.rc) or for opening a port.
#include "ui/port_list.h"

#include <string>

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

std::vector<int> PresentPortNumbers() {
    std::vector<int> numbers;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE,
                        &key) != ERROR_SUCCESS)
        return numbers;
    // Each value names a device (\Device\Serial0) and holds its port name ("COM1").
    for (DWORD i = 0;; ++i) {
        wchar_t valueName[256];
        DWORD nameLength = 256;
        wchar_t data[32] = {};
        DWORD dataBytes = sizeof data - sizeof(wchar_t);  // room for a terminating zero
        DWORD type = 0;
        const LONG result = ::RegEnumValueW(key, i, valueName, &nameLength, nullptr, &type,
                                            reinterpret_cast<BYTE*>(data), &dataBytes);
        if (result == ERROR_NO_MORE_ITEMS) break;
        if (result != ERROR_SUCCESS || type != REG_SZ) continue;  // a name too long is no port
        std::wstring_view port(data, dataBytes / sizeof(wchar_t));
        while (!port.empty() && port.back() == L'\0') port.remove_suffix(1);
        if (const int n = PortNumberFromName(port)) numbers.push_back(n);
    }
    ::RegCloseKey(key);
    return numbers;
}

void InsertPortItems(HWND combo, const std::vector<int>& numbers) {
    for (int n : numbers) {
        if (n < 1 || n > kMaxPortNumber) continue;
        const int count = static_cast<int>(::SendMessageW(combo, CB_GETCOUNT, 0, 0));
        int at = count;
        bool present = false;
        for (int i = 0; i < count; ++i) {
            const int item = PortNumberFromName(ItemText(combo, i));
            if (item == n) present = true;
            if (item > n) {
                at = i;
                break;
            }
        }
        if (present) continue;
        const std::wstring text = L"COM" + std::to_wstring(n);
        ::SendMessageW(combo, CB_INSERTSTRING, static_cast<WPARAM>(at == count ? -1 : at),
                       reinterpret_cast<LPARAM>(text.c_str()));
    }
}

int PortNumberAt(HWND combo, int index) {
    if (index < 0) return 0;
    return PortNumberFromName(ItemText(combo, index));
}

}  // namespace torvane
