// Runs passes and scans for a front end without a window: whichever thread has an input
// runs the link and its owner, one at a time under one lock. A received chunk is handled on the
// port's reader thread inside its hand-over, so an answer costs one wake-up, as it would in a
// single-threaded master; the timer is handled on the thread that waits in Run.
// Not for the dialog, whose window thread handles everything through its message queue.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/doctor.h"
#include "core/link.h"
#include "serial/comm.h"
#include "words/words.h"

namespace torvane {

// The link's timer as a deadline that Run waits towards, on the steady clock. Touched only
// under the loop's lock.
class CSteadyTimer : public IAnswerTimer {
  public:
    uint64_t NowUs() override;
    void StartTimerUntil(uint64_t dueUs) override { m_due = dueUs; }
    void StopTimer() override { m_due.reset(); }
    const std::optional<uint64_t>& Due() const { return m_due; }

  private:
    std::optional<uint64_t> m_due;
};

class CPassLoop : public ICommOwner {
  public:
    using MessageSink = std::function<void(std::string_view utf8Text)>;

    // `sink` shows the port's messages (a write that did not go out), in `words`.
    CPassLoop(CModbusLink& link, CSteadyTimer& timer, const words::Table& words, MessageSink sink)
        : m_link(link), m_timer(timer), m_words(words), m_sink(std::move(sink)) {}

    // Runs `start` (a pass's Start) under the lock.
    template <typename F>
    void Locked(F&& start) {
        std::lock_guard lock(m_mutex);
        start();
    }

    // While a link-settings search runs, the port's bytes, the timer and a lost port go to
    // it instead of the link (nullptr: to the link again). Under the lock.
    void Divert(CDoctor* doctor) { m_doctor = doctor; }

    // Waits until `done` holds (asked under the lock), handling the timer. Once the stop
    // flag (SetStopFlag) is set, `stop` is called under the lock, once, and Run goes on
    // waiting for `done`.
    void Run(std::function<bool()> done, std::function<void()> stop = {});
    // A flag another thread (or a signal handler) sets to end the running pass; Run then
    // looks at it every few tens of milliseconds. Set before the first Run.
    void SetStopFlag(const std::atomic<bool>* flag) { m_stopFlag = flag; }

    // ICommOwner: HandOff and PortLost on the reader thread, the rest on the main thread.
    void HandOff(std::span<const uint8_t> bytes) override;
    void WriteFailed(WriteFailure failure) override;
    void PortOpened() override;
    void PortClosing() override;
    void PortLost() override;

  private:
    void WakeIfNeeded();

    CModbusLink& m_link;
    CSteadyTimer& m_timer;
    const words::Table& m_words;
    const MessageSink m_sink;

    // The link, the pass, the timer and the fields below are touched only with m_mutex held.
    std::mutex m_mutex;
    std::condition_variable m_wake;                 // the pass ended, or the deadline came earlier
    std::function<bool()> m_done;                   // what Run waits for
    uint64_t m_waitingUntil = 0;                    // when Run wakes by itself
    bool m_closing = false;                         // the port is closing: chunks are dropped
    CDoctor* m_doctor = nullptr;                    // see Divert
    const std::atomic<bool>* m_stopFlag = nullptr;  // written by whoever stops; only read here
};

}  // namespace torvane
