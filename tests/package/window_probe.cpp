// torvane-window-probe: looks at torvane.exe from outside, for the package and DPI checks
// under Wine (scripts/test.d/packages.sh, scripts/test.d/dpi.sh). Not for driving the
// dialog: tests/gui does that.
//   dialog TITLE [SECONDS]  waits for the dialog titled TITLE, then prints its window
//                           rectangle, the progress bar's (control 1025) and the DPI
//                           Windows gives the dialog, in physical pixels
//   close TITLE             asks that dialog to close, as its close box does
//   ini FILE                prints every section and key of a profile as the program's
//                           reader (the wide profile API) sees them, in UTF-8
// Exit status: 0 done, 1 no such dialog or profile, 2 usage.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr int kProgressId = 1025;

// Writes UTF-8 bytes to stdout untouched: a console code page or a C runtime text mode
// must not get between the Korean names and the script reading them.
void Print(const std::wstring& text) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                        nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n,
                          nullptr, nullptr);
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()),
                &written, nullptr);
}

std::wstring RectText(const wchar_t* name, const RECT& r) {
    wchar_t line[128];
    std::swprintf(line, 128, L"%ls %ld %ld %ld %ld\n", name, r.left, r.top, r.right, r.bottom);
    return line;
}

HWND WaitForDialog(const wchar_t* title, DWORD seconds) {
    const ULONGLONG end = ::GetTickCount64() + seconds * 1000ULL;
    for (;;) {
        const HWND dialog = ::FindWindowW(L"#32770", title);
        if (dialog && ::IsWindowVisible(dialog)) return dialog;
        if (::GetTickCount64() >= end) return nullptr;
        ::Sleep(100);
    }
}

int Dialog(const wchar_t* title, DWORD seconds) {
    const HWND dialog = WaitForDialog(title, seconds);
    if (!dialog) {
        std::fwprintf(stderr, L"no dialog titled %ls\n", title);
        return 1;
    }
    RECT frame{}, bar{};
    ::GetWindowRect(dialog, &frame);
    const HWND progress = ::GetDlgItem(dialog, kProgressId);
    if (!progress || !::GetWindowRect(progress, &bar)) {
        std::fwprintf(stderr, L"the dialog has no control %d\n", kProgressId);
        return 1;
    }
    // Windows 10 and later (and Wine) say which DPI the window was made for: 96 for a
    // program the system stretches, the system's DPI for a DPI-aware one.
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    const auto getDpi = reinterpret_cast<GetDpiForWindowFn>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"user32"), "GetDpiForWindow")));
    Print(RectText(L"dialog", frame) + RectText(L"progress", bar) + L"dpi " +
          std::to_wstring(getDpi ? static_cast<int>(getDpi(dialog)) : -1) + L"\n");
    return 0;
}

int Close(const wchar_t* title) {
    const HWND dialog = ::FindWindowW(L"#32770", title);
    if (!dialog) return 1;
    // Posted, not sent: the dialog answers in its own time, and this probe never waits on it.
    return ::PostMessageW(dialog, WM_CLOSE, 0, 0) ? 0 : 1;
}

int Profile(const wchar_t* path) {
    if (::GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return 1;
    std::vector<wchar_t> names(4096), keys(32768);
    const DWORD n =
        ::GetPrivateProfileSectionNamesW(names.data(), static_cast<DWORD>(names.size()), path);
    std::wstring out;
    for (const wchar_t* section = names.data(); section < names.data() + n && *section;
         section += std::wcslen(section) + 1) {
        out += L"[" + std::wstring(section) + L"]\n";
        const DWORD k = ::GetPrivateProfileSectionW(section, keys.data(),
                                                    static_cast<DWORD>(keys.size()), path);
        for (const wchar_t* key = keys.data(); key < keys.data() + k && *key;
             key += std::wcslen(key) + 1)
            out += std::wstring(key) + L"\n";
    }
    Print(out);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Rectangles in the pixels on the screen, whatever DPI the probed program works in.
    ::SetProcessDPIAware();
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"dialog" && argc >= 3)
        return Dialog(argv[2],
                      argc > 3 ? static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10)) : 30);
    if (command == L"close" && argc == 3) return Close(argv[2]);
    if (command == L"ini" && argc == 3) return Profile(argv[2]);
    std::fputs("usage: torvane-window-probe dialog TITLE [SECONDS] | close TITLE | ini FILE\n",
               stderr);
    return 2;
}
