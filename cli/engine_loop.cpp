// The window-less engine loop of torvane-cli. Not for the dialog (ui/).
#include "cli/engine_loop.h"

namespace torvane {

void CEngineLoop::Run() {
    using Clock = std::chrono::steady_clock;
    std::unique_lock lock(m_mutex);
    while (m_engine.Busy()) {
        // The deadline moves later with every request; waking at a stale one only means
        // waiting again, so the reader thread never has to wake this one per answer.
        const Clock::time_point deadline =
            m_timer.Deadline() ? *m_timer.Deadline() : Clock::now() + std::chrono::hours(1);
        m_ended.wait_until(lock, deadline);
        if (m_engine.Busy() && m_timer.Deadline() && Clock::now() >= *m_timer.Deadline()) {
            m_engine.OnAnswerTimeout();
        }
    }
}

void CEngineLoop::HandOff(size_t count) {
    std::lock_guard lock(m_mutex);
    if (m_closing || m_comm == nullptr) return;
    m_engine.OnCommRxChar(m_comm->m_rxChunk, count);
    if (!m_engine.Busy()) m_ended.notify_one();
}

void CEngineLoop::WriteFailed(WriteFailure failure) {
    // Called from WriteCommBlock, inside the engine, so the lock is already held.
    if (m_sink)
        m_sink(failure == WriteFailure::kWriteAborted ? msg::kConnectButton : msg::kCheckPort);
}

void CEngineLoop::PortOpened() {
    std::lock_guard lock(m_mutex);
    m_closing = false;
}

void CEngineLoop::PortClosing() {
    std::lock_guard lock(m_mutex);
    m_closing = true;
}

void CEngineLoop::PortLost() {
    std::lock_guard lock(m_mutex);
    m_engine.OnPortLost();
    m_ended.notify_one();
}

}  // namespace torvane
