// The frame trace: what the link tells an observer of every frame it sends and of every
// frame (or lump of bytes) it receives, with what it made of it, and the one line of text a
// trace file holds for each. A field engineer chasing CRC errors or a late drive reads it.
// Not for writing the file (the front ends hand the lines to platform/'s rotating file), and
// not for what a pass does with an answer.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/rtu.h"

namespace torvane {

// What the link made of a frame.
enum class FrameVerdict : uint8_t {
    // Sent.
    kRequest,  // a request's first try
    kRetry,    // a request sent again after a missing or damaged answer
    kFence,    // a read sent to put the link back in step after an answer was given up
    // Received.
    kAnswer,       // checked and paired: handed to the pass
    kException,    // the drive refused the request (`exceptionCode`)
    kGatewayMiss,  // a gateway's 0A or 0B: no answer from the drive behind it
    kDamaged,      // refused for `damage`: CRC, unit, function, length, echo, line echo
    kLate,         // an answer owed to an earlier try (or request), dropped
    kFenceAnswer,  // the fence's answer: the link is in step again
    kOutOfStep,    // bytes while nothing was asked and nothing owed
    kDropped,      // bytes that go by unread: the rest of a damaged frame, or between passes
    // Neither: the line stayed silent.
    kTimeOut,  // no answer within the time-out
    kGivenUp,  // answers still owed were waited out in vain
};

struct FrameEvent {
    bool sent = false;
    FrameVerdict verdict = FrameVerdict::kRequest;
    AnswerKind damage = AnswerKind::kOk;  // kDamaged
    uint8_t exceptionCode = 0;            // kException, kGatewayMiss
    std::span<const uint8_t> bytes;       // empty for kTimeOut and kGivenUp
    uint64_t atUs = 0;                    // on the link's clock
};

// Told of every frame as the link handles it, on the thread that runs the link. It must not
// call back into the link.
class IFrameTrace {
  public:
    virtual ~IFrameTrace() = default;
    virtual void OnFrame(const FrameEvent& event) = 0;
};

// "     1234 TX tcp 00 01 00 00 00 06 01 04 11 00 00 01  request": microseconds since
// `startUs`, the direction (TX sent, RX received, -- neither), the transport as the front end
// names it, the bytes in hex, and the verdict in words. No line end.
std::string TraceLine(const FrameEvent& event, uint64_t startUs, std::string_view transport);

// A trace that formats each frame and hands the line (with its line end) to a sink: a
// rotating file, or a test's string. `Sink` has Append(std::string_view).
template <class Sink>
class CTraceWriter : public IFrameTrace {
  public:
    CTraceWriter(Sink& sink, std::string transport, uint64_t startUs)
        : m_sink(sink), m_transport(std::move(transport)), m_startUs(startUs) {}
    void OnFrame(const FrameEvent& event) override {
        std::string line = TraceLine(event, m_startUs, m_transport);
        line += '\n';
        m_sink.Append(line);
    }
    // The next port's: a front end that connects again may reach the drive another way.
    void SetTransport(std::string transport) { m_transport = std::move(transport); }

  private:
    Sink& m_sink;
    std::string m_transport;
    uint64_t m_startUs;
};

}  // namespace torvane
