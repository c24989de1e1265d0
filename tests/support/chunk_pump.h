// A port owner for tests of the serial port: the reader thread parks in HandOff until the
// test's own thread has taken the chunk and calls Release, which is what the window
// message does for the dialog. Portable; no OS header. Only tests use it: the command
// line handles chunks on the reader thread itself (cli/pass_loop.h).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>

#include "serial/comm.h"

namespace torvane {

// The pump must outlive its port's use of it: close the port (or destroy the CComm)
// before the pump goes.
class CChunkPump : public ICommOwner {
  public:
    using MessageSink = std::function<void(std::string_view utf8Text)>;

    // `sink` receives, on the owner's thread, the message the program shows for a write
    // that did not go out; it may be empty.
    explicit CChunkPump(MessageSink sink = {});
    CChunkPump(const CChunkPump&) = delete;
    CChunkPump& operator=(const CChunkPump&) = delete;

    // Owner thread. Waits until the reader thread has published a chunk and returns its
    // byte count (read the bytes with Chunk, then call Release).
    // Returns 0 once the port is lost and every chunk before that has been released, and
    // nullopt when the deadline passes first. A chunk that has not been released yet is
    // returned again.
    std::optional<size_t> WaitForChunk(std::chrono::steady_clock::time_point deadline);
    // Owner thread, after WaitForChunk gave a count and before Release: the chunk's bytes,
    // which stay in the reader's buffer while the reader waits.
    std::span<const uint8_t> Chunk() const { return m_chunk; }
    // Owner thread: done with the published chunk; the reader thread may read on.
    void Release();
    // Any thread: from now on, for good, every HandOff returns at once and its chunk is
    // dropped. For an owner that walks away without closing the port.
    void Shutdown();

    // ICommOwner
    void HandOff(std::span<const uint8_t> bytes) override;  // reader thread; blocks until Release
    void WriteFailed(WriteFailure failure) override;
    void PortOpened() override;
    void PortClosing() override;
    void PortLost() override;

  private:
    bool Dropping() const { return m_closing || m_shutdown; }  // m_mutex held
    void NotifyBoth();

    const MessageSink m_sink;  // set at construction, never changed

    // Everything below is shared by the reader thread and the owner's thread and is only
    // touched with m_mutex held. m_toOwner is signalled when the owner has something to
    // take (a chunk, a loss), m_toReader when the reader may go on; both on shutdown.
    std::mutex m_mutex;
    std::condition_variable m_toOwner;
    std::condition_variable m_toReader;
    size_t m_published = 0;            // reader sets it in HandOff; owner clears it in Release
    std::span<const uint8_t> m_chunk;  // reader sets it with m_published
    bool m_lost = false;               // reader sets it in PortLost; owner clears it in PortOpened
    bool m_closing = false;            // owner sets it in PortClosing, clears it in PortOpened
    bool m_shutdown = false;           // set by Shutdown, on any thread; never cleared
};

}  // namespace torvane
