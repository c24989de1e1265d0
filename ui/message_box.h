// The program's message boxes, captioned with the program's title: a warning with an OK
// button, and a Yes/No question whose safe answer (No) is the default.
// Not for the texts: the pass and the dialogs choose those.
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

// Asks a question modally over owner; true when the user answers Yes. Enter answers No.
bool AskYesNo(HWND owner, std::wstring_view text);

}  // namespace torvane
