// The open-file dialog of OPEN and the save-file dialog of the compare result.
// Not for anything that reads or writes the file (platform/).
#include "ui/file_dialog.h"

#include <commdlg.h>
#include <shlobj.h>

#include <vector>

namespace torvane {

namespace {

// Pairs of description and pattern, each ended by a zero, the list by another.
constexpr wchar_t kFilter[] = L"text file(*.csv)\0*.csv\0";

// Room for a long path (the \\?\ form allows 32767 characters).
constexpr DWORD kPathRoom = 32768;

// What both file dialogs share: the owner, the one "*.csv" filter, and room for the path.
OPENFILENAMEW FileDialogRecord(HWND owner, std::vector<wchar_t>& buffer) {
    buffer.assign(kPathRoom, L'\0');
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    // The owner is disabled while the dialog is up, as for any modal dialog of the program.
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = kFilter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = kPathRoom;
    return ofn;
}

}  // namespace

bool ChooseOpenFile(HWND owner, const std::wstring& folder, std::wstring& path) {
    std::vector<wchar_t> buffer;
    OPENFILENAMEW ofn = FileDialogRecord(owner, buffer);
    ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    ofn.Flags = OFN_ENABLESIZING;
    if (!::GetOpenFileNameW(&ofn)) return false;
    path.assign(buffer.data());
    return true;
}

std::wstring OpenFolder(const std::wstring& lastUsed) {
    if (!lastUsed.empty()) {
        const DWORD attributes = ::GetFileAttributesW(lastUsed.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return lastUsed;
    }
    // Left to itself the dialog starts in the current folder, which for an installed
    // program is its own folder under AppData: no place for parameter files.
    wchar_t documents[MAX_PATH] = {};
    if (::SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents) != S_OK)
        return {};
    return documents;
}

std::wstring FolderOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

bool ChooseSaveFile(HWND owner, const std::wstring& title, const std::wstring& folder,
                    std::wstring& path) {
    std::vector<wchar_t> buffer;
    OPENFILENAMEW ofn = FileDialogRecord(owner, buffer);
    ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    ofn.lpstrTitle = title.c_str();
    ofn.lpstrDefExt = L"csv";
    // No overwrite prompt here: the caller asks, and asks differently about the opened file.
    ofn.Flags = OFN_ENABLESIZING | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOREADONLYRETURN;
    if (!::GetSaveFileNameW(&ofn)) return false;
    path.assign(buffer.data());
    return true;
}

}  // namespace torvane
