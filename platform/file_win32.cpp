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

}  // namespace

bool CFileStore::ReadExclusive(const std::string& path, std::string& bytes) {
    const std::wstring wide = Utf8ToWide(path);
    // Windows refuses a read-only file below anyway; asking first keeps that true where
    // the check would otherwise depend on who runs us (Wine under root).
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        return false;
    Handle file;
    file.h = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file.h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.h, &size) || size.QuadPart > 0x7FFFFFFF) return false;
    std::string data(static_cast<size_t>(size.QuadPart), '\0');
    size_t got = 0;
    while (got < data.size()) {
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(data.size() - got);
        if (!ReadFile(file.h, data.data() + got, want, &n, nullptr) || n == 0) return false;
        got += n;
    }
    bytes = std::move(data);
    return true;
}

bool CFileStore::SaveReplacing(const std::string& path, std::string_view bytes) {
    const std::wstring target = Utf8ToWide(path);
    const std::wstring temp = target + L".tmp" + std::to_wstring(GetCurrentProcessId());

    Handle out;
    if (!Fails(SaveStep::kCreateTemp)) {
        out.h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (out.h == INVALID_HANDLE_VALUE) return false;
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
    if (!ok) DeleteFileW(temp.c_str());
    return ok;
}

}  // namespace torvane
