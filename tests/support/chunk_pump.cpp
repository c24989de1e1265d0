// The tests' windowless port owner: a one-slot hand-over between the reader thread and the
// owner's thread. Not for buffering: the reader waits, exactly as it does for the dialog.
#include "support/chunk_pump.h"

#include "words/words.h"

#include <utility>

namespace torvane {

CChunkPump::CChunkPump(MessageSink sink) : m_sink(std::move(sink)) {}

std::optional<size_t> CChunkPump::WaitForChunk(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(m_mutex);
    const bool ready =
        m_toOwner.wait_until(lock, deadline, [this] { return m_published != 0 || m_lost; });
    if (!ready) return std::nullopt;
    // A chunk published before the loss still counts: the reader delivers everything that
    // arrived before it reports the device gone.
    return m_published;
}

void CChunkPump::Release() {
    {
        std::lock_guard lock(m_mutex);
        m_published = 0;
    }
    m_toReader.notify_one();
}

void CChunkPump::Shutdown() {
    {
        std::lock_guard lock(m_mutex);
        m_shutdown = true;
        m_published = 0;
    }
    NotifyBoth();
}

void CChunkPump::HandOff(std::span<const uint8_t> bytes) {
    std::unique_lock lock(m_mutex);
    if (bytes.empty() || Dropping()) return;
    m_chunk = bytes;
    m_published = bytes.size();
    // Each side sleeps on its own condition, so a wake-up reaches the one thread that can
    // act on it (one wake-up each way per chunk).
    m_toOwner.notify_one();
    m_toReader.wait(lock, [this] { return m_published == 0 || Dropping(); });
    m_published = 0;
}

void CChunkPump::NotifyBoth() {
    m_toOwner.notify_all();
    m_toReader.notify_all();
}

void CChunkPump::WriteFailed(WriteFailure failure) {
    // The texts the program would show for the failure.
    if (m_sink)
        m_sink(words::Say(words::Korean(), failure == WriteFailure::kWriteAborted
                                               ? words::Text::kConnectButton
                                               : words::Text::kCheckPort));
}

void CChunkPump::PortOpened() {
    {
        std::lock_guard lock(m_mutex);
        m_published = 0;
        m_lost = false;
        m_closing = false;
    }
    NotifyBoth();
}

void CChunkPump::PortClosing() {
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
        m_published = 0;
    }
    NotifyBoth();
}

void CChunkPump::PortLost() {
    {
        std::lock_guard lock(m_mutex);
        m_lost = true;
    }
    NotifyBoth();
}

}  // namespace torvane
