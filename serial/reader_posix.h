// What the POSIX ports share: a move-only descriptor, and the reader thread with the pipe
// that wakes it to stop. Not for reading itself: each kind of port has its own loop.
// POSIX only.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <functional>
#include <span>
#include <thread>
#include <utility>

namespace torvane {

// How a descriptor is written: a terminal with write(2), a socket with send(2) and no
// SIGPIPE when the far end has gone.
enum class WriteWith { kWrite, kSend };

// Writes all of `bytes` to the non-blocking `fd`, waiting for room at most `timeoutMs` in
// all, counted from the first time it has to wait. False when the descriptor failed. A write that
// runs out of time counts as done, as the write time-out makes it on Windows: the answer that does
// not come tells the rest.
bool WriteWithin(int fd, std::span<const uint8_t> bytes, int timeoutMs, WriteWith how);

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) Reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    ~UniqueFd() { Reset(); }
    int Get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    void Reset(int fd = -1) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }

  private:
    int m_fd = -1;
};

// A reader thread that sleeps in poll() on its port and on a pipe; Stop writes to the
// pipe and waits for the thread. Move-free: the thread holds the object's address.
class CReaderThread {
  public:
    CReaderThread() = default;
    CReaderThread(const CReaderThread&) = delete;
    CReaderThread& operator=(const CReaderThread&) = delete;
    ~CReaderThread() { Stop(); }

    // Makes the pipe; false when it cannot (errno says why). Owner's thread, before Start.
    bool Prepare();
    // Runs `loop` on a new thread; the loop polls WakeFd() beside its port and returns
    // once it is readable.
    void Start(std::function<void()> loop);
    int WakeFd() const { return m_wakeRead.Get(); }
    // Wakes the loop and waits for it to end; then closes the pipe.
    void Stop();

  private:
    UniqueFd m_wakeRead;   // the loop's poll() watches this end...
    UniqueFd m_wakeWrite;  // ...and Stop writes one byte here
    std::thread m_thread;
};

}  // namespace torvane
