// The backup file's name and folder. Not for its contents (the pass writes
// them).
#include "ui/backup_file.h"

namespace torvane {

namespace {

std::wstring Digits(unsigned value, size_t width) {
    std::wstring text = std::to_wstring(value);
    if (text.size() < width) text.insert(0, width - text.size(), L'0');
    return text;
}

bool EndsWithCsv(std::wstring_view name) {
    if (name.size() < 4 || name[name.size() - 4] != L'.') return false;
    for (size_t i = 0; i < 3; ++i) {
        wchar_t c = name[name.size() - 3 + i];
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + 32);
        if (c != L"csv"[i]) return false;
    }
    return true;
}

size_t LastSeparator(std::wstring_view path) { return path.find_last_of(L"\\/"); }

}  // namespace

std::wstring BackupFileName(std::wstring_view openedFile, const SYSTEMTIME& at) {
    const size_t slash = LastSeparator(openedFile);
    const std::wstring folder(slash == std::wstring_view::npos ? std::wstring_view(L".")
                                                               : openedFile.substr(0, slash));
    std::wstring_view name =
        slash == std::wstring_view::npos ? openedFile : openedFile.substr(slash + 1);
    if (EndsWithCsv(name)) name.remove_suffix(4);
    return folder + L"\\backup\\" + std::wstring(name) + L"-" + Digits(at.wYear, 4) +
           Digits(at.wMonth, 2) + Digits(at.wDay, 2) + L"-" + Digits(at.wHour, 2) +
           Digits(at.wMinute, 2) + Digits(at.wSecond, 2) + L".csv";
}

std::wstring PrepareBackupFile(std::wstring_view openedFile) {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    const std::wstring path = BackupFileName(openedFile, now);
    const std::wstring folder = path.substr(0, LastSeparator(path));
    ::CreateDirectoryW(folder.c_str(), nullptr);  // already there is as good
    return path;
}

}  // namespace torvane
