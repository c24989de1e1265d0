// The POSIX ports' reader thread and its stop pipe.
#include "serial/reader_posix.h"

#include <fcntl.h>

#include <cstdint>

namespace torvane {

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
