// The window-less pass loop of torvane-cli. Not for the dialog (ui/).
#include "cli/pass_loop.h"

#include <algorithm>
#include <utility>

namespace torvane {

uint64_t CSteadyTimer::NowUs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

void CPassLoop::Run(std::function<bool()> done, std::function<void()> stop) {
    constexpr uint64_t kHourUs = 3600ull * 1000 * 1000;
    // How late a stop may be noticed: a signal handler cannot wake the condition variable.
    constexpr uint64_t kStopPollUs = 50 * 1000;
    std::unique_lock lock(m_mutex);
    m_done = std::move(done);
    while (!m_done()) {
        if (stop && m_stopFlag && m_stopFlag->load()) {
            std::exchange(stop, nullptr)();
            continue;
        }
        const uint64_t now = m_timer.NowUs();
        if (m_timer.Due() && now >= *m_timer.Due()) {
            if (m_doctor)
                m_doctor->OnTimer();
            else
                m_link.OnTimer();
            continue;
        }
        m_waitingUntil = m_timer.Due() ? *m_timer.Due() : now + kHourUs;
        if (m_stopFlag) m_waitingUntil = std::min(m_waitingUntil, now + kStopPollUs);
        m_wake.wait_for(lock, std::chrono::microseconds(m_waitingUntil - now));
    }
    m_done = nullptr;
}

// The deadline moves later with nearly every request, and waking at a stale one only means
// waiting again, so the reader thread does not wake Run per answer: only when the pass has
// ended or the deadline came earlier than Run will wake by itself (a quiet wait, the gap).
void CPassLoop::WakeIfNeeded() {
    const bool earlier = m_timer.Due() && *m_timer.Due() < m_waitingUntil;
    if ((m_done && m_done()) || earlier) m_wake.notify_one();
}

void CPassLoop::HandOff(std::span<const uint8_t> bytes) {
    std::lock_guard lock(m_mutex);
    if (m_closing) return;
    if (m_doctor)
        m_doctor->OnBytes(bytes);
    else
        m_link.OnBytes(bytes);
    WakeIfNeeded();
}

void CPassLoop::WriteFailed(WriteFailure failure) {
    // Called from WriteCommBlock, inside the link, so the lock is already held.
    if (m_sink)
        m_sink(words::Say(m_words, failure == WriteFailure::kWriteAborted
                                       ? words::Text::kConnectButton
                                       : words::Text::kCheckPort));
}

void CPassLoop::PortOpened() {
    std::lock_guard lock(m_mutex);
    m_closing = false;
}

void CPassLoop::PortClosing() {
    std::lock_guard lock(m_mutex);
    m_closing = true;
}

void CPassLoop::PortLost() {
    std::lock_guard lock(m_mutex);
    if (m_doctor)
        m_doctor->OnPortLost();
    else
        m_link.OnPortLost();
    m_wake.notify_one();
}

}  // namespace torvane
