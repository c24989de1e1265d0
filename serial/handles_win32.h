// What the Windows ports share: move-only owners of a kernel handle and of a socket, the
// system's words for an error code, and the wait for a reader thread that keeps serving
// the window messages sent to the waiting thread. Windows only.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>
#include <utility>

namespace torvane {

// Move-only owner of a kernel handle. CreateEvent and CreateThread fail with NULL but
// CreateFile with INVALID_HANDLE_VALUE; both are kept as "no handle".
class UniqueHandle {
  public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE h) { Reset(h); }
    UniqueHandle(UniqueHandle&& other) noexcept : m_h(std::exchange(other.m_h, nullptr)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) Reset(std::exchange(other.m_h, nullptr));
        return *this;
    }
    ~UniqueHandle() { Reset(); }
    HANDLE Get() const { return m_h; }
    explicit operator bool() const { return m_h != nullptr; }
    void Reset(HANDLE h = nullptr) {
        if (m_h) ::CloseHandle(m_h);
        m_h = h == INVALID_HANDLE_VALUE ? nullptr : h;
    }

  private:
    HANDLE m_h = nullptr;
};

// Move-only owner of a Winsock socket.
class UniqueSocket {
  public:
    UniqueSocket() = default;
    explicit UniqueSocket(SOCKET s) : m_s(s) {}
    UniqueSocket(UniqueSocket&& other) noexcept : m_s(std::exchange(other.m_s, INVALID_SOCKET)) {}
    UniqueSocket& operator=(UniqueSocket&& other) noexcept {
        if (this != &other) Reset(std::exchange(other.m_s, INVALID_SOCKET));
        return *this;
    }
    ~UniqueSocket() { Reset(); }
    SOCKET Get() const { return m_s; }
    explicit operator bool() const { return m_s != INVALID_SOCKET; }
    void Reset(SOCKET s = INVALID_SOCKET) {
        if (m_s != INVALID_SOCKET) ::closesocket(m_s);
        m_s = s;
    }

  private:
    SOCKET m_s = INVALID_SOCKET;
};

// The system's own words for an error code, without the line break it ends with.
std::string SystemErrorText(DWORD error);

// Waits for the reader thread to end while still serving messages sent to this thread:
// a window owner's HandOff is a SendMessage to the very thread that is closing.
void WaitServingSentMessages(HANDLE thread);

}  // namespace torvane
