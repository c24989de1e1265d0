// Text conversions on Windows, through the system's own code page tables.
// Not for POSIX systems (text_posix.cpp).
#include <windows.h>

#include "platform/text.h"
#include "platform/win_text.h"

namespace torvane {

namespace {

std::wstring ToWide(UINT codePage, std::string_view in) {
    if (in.empty()) return {};
    const int n =
        MultiByteToWideChar(codePage, 0, in.data(), static_cast<int>(in.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(codePage, 0, in.data(), static_cast<int>(in.size()), out.data(), n);
    return out;
}

}  // namespace

std::wstring Utf8ToWide(std::string_view utf8) { return ToWide(CP_UTF8, utf8); }

std::wstring Cp949ToWide(std::string_view cp949) { return ToWide(949, cp949); }

std::string WideToUtf8(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

std::string Cp949ToUtf8(std::string_view cp949) { return WideToUtf8(Cp949ToWide(cp949)); }

}  // namespace torvane
