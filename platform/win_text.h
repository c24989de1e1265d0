// UTF-8 and code page 949 to UTF-16 for the Windows API, and back. Windows only.
#pragma once

#include <string>
#include <string_view>

namespace torvane {

std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::wstring_view wide);
std::wstring Cp949ToWide(std::string_view cp949);

}  // namespace torvane
