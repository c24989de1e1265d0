// The parameter file on Windows: a no-sharing open for OPEN, and a save through a
// temporary file in the same folder moved over the target in one step. Paths go through
// the wide-character API so folders with Korean names work on any Windows locale.
// Not for POSIX systems (file_posix.cpp).
#include <windows.h>

#include <string>
#include <utility>

#include "platform/file_store.h"
#include "platform/win_text.h"

namespace torvane {

namespace {

// Closes the file handle it holds. Moved, never copied, so it is closed exactly once.
struct Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    Handle() = default;
    Handle(Handle&& other) noexcept : h(std::exchange(other.h, INVALID_HANDLE_VALUE)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            Reset();
            h = std::exchange(other.h, INVALID_HANDLE_VALUE);
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { Reset(); }
    void Reset() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        h = INVALID_HANDLE_VALUE;
    }
};

// The OS's own words for an error code, in UTF-8, without the line end it adds.
std::string SystemMessage(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = n > 0 ? std::wstring(text, n) : L"error " + std::to_wstring(code);
    if (text) LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r'))
        message.pop_back();
    return WideToUtf8(message);
}

// The file a path names once links are followed, or the path itself when there is no file
// yet (or it cannot be asked): a save then goes over what the link points to.
std::wstring FinalPath(const std::wstring& path) {
    Handle file;
    file.h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file.h == INVALID_HANDLE_VALUE) return path;
    wchar_t buffer[MAX_PATH * 4];
    const DWORD n = GetFinalPathNameByHandleW(file.h, buffer, MAX_PATH * 4, FILE_NAME_NORMALIZED);
    if (n == 0 || n >= MAX_PATH * 4) return path;
    std::wstring final(buffer, n);
    // \\?\C:\... and \\?\UNC\server\...: the long-path forms of an ordinary path.
    if (final.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + final.substr(8);
    if (final.rfind(L"\\\\?\\", 0) == 0) return final.substr(4);
    return final;
}

}  // namespace

bool CFileStore::ReadExclusive(const std::string& path, std::string& bytes) {
    m_lastError.clear();
    const std::wstring wide = Utf8ToWide(path);
    // Windows refuses a read-only file below anyway; asking first keeps that true where
    // the check would otherwise depend on who runs us (Wine under root).
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        return Refuse("read-only");
    Handle file;
    file.h = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file.h == INVALID_HANDLE_VALUE) return Refuse(SystemMessage(GetLastError()));
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.h, &size)) return Refuse(SystemMessage(GetLastError()));
    if (size.QuadPart > 0x7FFFFFFF) return Refuse("larger than 2 GB");
    std::string data(static_cast<size_t>(size.QuadPart), '\0');
    size_t got = 0;
    while (got < data.size()) {
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(data.size() - got);
        if (!ReadFile(file.h, data.data() + got, want, &n, nullptr))
            return Refuse(SystemMessage(GetLastError()));
        if (n == 0) return Refuse("shorter than its size");
        got += n;
    }
    bytes = std::move(data);
    return true;
}

bool CFileStore::SaveReplacing(const std::string& path, std::string_view bytes) {
    m_lastError.clear();
    const std::wstring target = FinalPath(Utf8ToWide(path));
    const std::wstring temp = target + L".tmp" + std::to_wstring(GetCurrentProcessId());

    Handle out;
    if (!Fails(SaveStep::kCreateTemp)) {
        out.h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (out.h == INVALID_HANDLE_VALUE)
        return Refuse(Fails(SaveStep::kCreateTemp) ? "" : SystemMessage(GetLastError()));
    // From here the last error says why the step that failed did (a step a test fails leaves
    // it 0).
    SetLastError(0);
    bool ok = !Fails(SaveStep::kWrite);
    size_t done = 0;
    while (ok && done < bytes.size()) {
        DWORD n = 0;
        const DWORD want =
            static_cast<DWORD>(bytes.size() - done > 0x40000000 ? 0x40000000 : bytes.size() - done);
        ok = WriteFile(out.h, bytes.data() + done, want, &n, nullptr) && n > 0;
        done += n;
    }
    ok = ok && !Fails(SaveStep::kFlush) && FlushFileBuffers(out.h);
    ok = CloseHandle(out.h) && ok && !Fails(SaveStep::kClose);
    out.h = INVALID_HANDLE_VALUE;
    ok = ok && !Fails(SaveStep::kReplace) &&
         MoveFileExW(temp.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) {
        const DWORD why = GetLastError();
        DeleteFileW(temp.c_str());
        return Refuse(why != 0 ? SystemMessage(why) : "");
    }
    return true;
}

}  // namespace torvane
