// The file dialogs: open-file for OPEN and save-file for the drive's values after a
// compare; one filter, "text file(*.csv)", resizable.
// Not for deciding whether a file may be replaced: whoever saves asks that.
#pragma once

#include <windows.h>

#include <string>

namespace torvane {

// Shows the dialog modally over owner, opening in `folder` (empty: the system's choice).
// True and the chosen full path when the user chose a file; false when the dialog was
// cancelled (or could not be shown).
bool ChooseOpenFile(HWND owner, const std::wstring& folder, std::wstring& path);

// Where OPEN's dialog starts: `lastUsed` while that folder is there, else the user's
// documents (empty when the system names none).
std::wstring OpenFolder(const std::wstring& lastUsed);

// The folder of a full path (the path up to its last separator).
std::wstring FolderOf(const std::wstring& path);

// The save-file dialog titled `title`, opening in `folder` (empty: the system's choice).
// A name typed without an extension gets .csv. It does not ask about an existing file.
bool ChooseSaveFile(HWND owner, const std::wstring& title, const std::wstring& folder,
                    std::wstring& path);

}  // namespace torvane
