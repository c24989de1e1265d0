// The Windows ports' shared pieces: the system's words for an error, and the wait for a
// reader thread that serves sent messages meanwhile.
#include "serial/handles_win32.h"

#include <string_view>

#include "platform/win_text.h"

namespace torvane {

std::string SystemErrorText(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string result;
    if (length != 0 && text) {
        result = WideToUtf8(std::wstring_view(text, length));
        while (!result.empty() && (result.back() == '\n' || result.back() == '\r' ||
                                   result.back() == ' ' || result.back() == '.'))
            result.pop_back();
    }
    if (text) ::LocalFree(text);
    return result.empty() ? "error " + std::to_string(error) : result;
}

// The message may already be waiting, and already seen by the caller's own GetQueueStatus
// or PeekMessage, which a plain MsgWait would not wake for: hence MWMO_INPUTAVAILABLE.
// There is no time limit: the owner's handling of a chunk may show a modal message box
// and take as long as the user does, and the reader's handles must outlive the reader.
void WaitServingSentMessages(HANDLE thread) {
    for (;;) {
        MSG msg;
        ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);  // runs them
        const DWORD result = ::MsgWaitForMultipleObjectsEx(1, &thread, INFINITE, QS_SENDMESSAGE,
                                                           MWMO_INPUTAVAILABLE);
        if (result != WAIT_OBJECT_0 + 1)
            return;  // ended (or the handle is bad: nothing to wait for)
    }
}

}  // namespace torvane
