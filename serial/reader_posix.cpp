// The POSIX ports' reader thread and its stop pipe.
#include "serial/reader_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>

namespace torvane {

bool WriteWithin(int fd, std::span<const uint8_t> bytes, int timeoutMs, WriteWith how) {
    // The clock is read only once there is a wait: a request nearly always goes at once.
    std::chrono::steady_clock::time_point deadline{};
    bool waited = false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = how == WriteWith::kSend
                              ? ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL)
                              : ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return false;
        if (!waited) {
            deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            waited = true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return true;
        pollfd out{fd, POLLOUT, 0};
        const int ready = ::poll(&out, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) return false;
        if (ready > 0 && (out.revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
    }
    return true;
}

bool CReaderThread::Prepare() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    m_wakeRead.Reset(ends[0]);
    m_wakeWrite.Reset(ends[1]);
    return true;
}

void CReaderThread::Start(std::function<void()> loop) { m_thread = std::thread(std::move(loop)); }

void CReaderThread::Stop() {
    if (m_thread.joinable()) {
        const uint8_t stop = 1;
        (void)!::write(m_wakeWrite.Get(), &stop, 1);
        m_thread.join();
    }
    m_wakeRead.Reset();
    m_wakeWrite.Reset();
}

}  // namespace torvane
