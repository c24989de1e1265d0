// The program's private profile: an INI file named after the executable, beside it
// (torvane.exe reads torvane.ini). Read at start-up, never written.
// Not for settings that change while the program runs: it has none.
#pragma once

#include <string>

namespace torvane {

// torvane.ini beside torvane.exe: the executable's path with its extension replaced.
std::wstring ProfilePath();

// An integer from the profile: the number the value starts with (0 when it starts with
// no number); fallback when the file, the section or the key is missing.
int ProfileInt(const std::wstring& iniPath, const wchar_t* section, const wchar_t* key,
               int fallback);

}  // namespace torvane
