// Runs the transfer engine for a front end without a window: whichever thread has an event
// runs the engine, one at a time under one lock. A received chunk is handled on the port's
// reader thread inside its hand-over, so an answer costs one wake-up, as it would in a
// single-threaded master; the answer time-out is handled on the thread that waits in Run.
// Not for the dialog, whose window thread handles everything through its message queue.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/transfer_engine.h"
#include "serial/comm.h"

namespace torvane {

// The answer timer as a deadline that Run waits towards. Touched only under the loop's lock.
class CDeadlineTimer : public IAnswerTimer {
  public:
    void StartAnswerTimer(uint32_t ms) override {
        m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    }
    void StopAnswerTimer() override { m_deadline.reset(); }
    const std::optional<std::chrono::steady_clock::time_point>& Deadline() const {
        return m_deadline;
    }

  private:
    std::optional<std::chrono::steady_clock::time_point> m_deadline;
};

class CEngineLoop : public ICommOwner {
  public:
    using MessageSink = std::function<void(std::string_view utf8Text)>;

    // `sink` shows the port's messages (a write that did not go out).
    CEngineLoop(CTransferEngine& engine, CDeadlineTimer& timer, MessageSink sink)
        : m_engine(engine), m_timer(timer), m_sink(std::move(sink)) {}

    // The port whose chunks HandOff reads; set before the port opens.
    void Attach(CComm& comm) { m_comm = &comm; }

    // Runs `start` (OPEN, READ, WRITE...) on the engine under the lock.
    template <typename F>
    void Locked(F&& start) {
        std::lock_guard lock(m_mutex);
        start();
    }

    // Waits until the engine no longer awaits an answer: the pass ended, failed or stopped.
    // Handles the time-out itself.
    void Run();

    // ICommOwner: HandOff and PortLost on the reader thread, the rest on the main thread.
    void HandOff(size_t count) override;
    void WriteFailed(WriteFailure failure) override;
    void PortOpened() override;
    void PortClosing() override;
    void PortLost() override;

  private:
    CTransferEngine& m_engine;
    CDeadlineTimer& m_timer;
    const MessageSink m_sink;
    CComm* m_comm = nullptr;  // set before the port opens, never changed while it is open

    // The engine, the timer and the flags below are touched only with m_mutex held.
    std::mutex m_mutex;
    std::condition_variable m_ended;  // signalled when the engine stops awaiting an answer
    bool m_closing = false;           // the port is closing: chunks are dropped
};

}  // namespace torvane
