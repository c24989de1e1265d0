// The program's message box: a warning with an OK button, captioned with the program's
// title. Not for questions: the program never asks the user anything.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace torvane {

// The executable's full path (empty when it cannot be had).
std::wstring ModulePath();

// The executable's file name without its extension ("torvane"): the title of the
// program's message boxes.
std::wstring AppTitle();

// Shows text modally over owner (which may be null) and returns once the user closes it.
void ShowMessageBox(HWND owner, std::wstring_view text);

}  // namespace torvane
