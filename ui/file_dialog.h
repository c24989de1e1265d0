// The open-file dialog of OPEN: one filter, "text file(*.csv)", resizable.
// Not for saving: a read pass writes over the opened file without asking.
#pragma once

#include <windows.h>

#include <string>

namespace torvane {

// Shows the dialog modally over owner. True and the chosen full path when the user
// chose a file; false when the dialog was cancelled (or could not be shown).
bool ChooseOpenFile(HWND owner, std::wstring& path);

}  // namespace torvane
