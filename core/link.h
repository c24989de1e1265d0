// The conversation with the drive over one port: a request goes out, its answer is framed
// and checked, a missing or damaged one is sent again, and no answer is ever taken for a
// request it does not belong to. A function 4 answer carries no address, so pairing answers
// with requests is the master's job; the link counts what every request still owes.
// Not for what requests a pass makes or what an answer means (pass.h), and not for bytes on
// a wire (the front end's IFramePort).
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include <memory>

#include "core/framing.h"
#include "core/ports.h"
#include "core/rtu.h"
#include "core/trace.h"

namespace torvane {

constexpr uint32_t kDefaultAnswerTimeoutMs = 1000;
// After a damaged answer, how long the line is left to fall quiet before the request is sent
// again (at most the answer time-out): long enough for the rest of a broken frame, even from
// a USB adapter that hands bytes over in batches.
constexpr uint32_t kDamagedQuietMs = 50;

// How the link talks; the defaults are the program's original behaviour.
struct LinkSettings {
    uint32_t timeoutMs = kDefaultAnswerTimeoutMs;  // per answer, from the request's last byte
    int retries = 0;     // times a request whose answer is missing or damaged goes again (0-5)
    uint32_t gapMs = 0;  // least silence before a request, from the last byte either way
    bool echo = false;   // the adapter hands back each request before its answer
    Framing framing = Framing::kRtu;
};

// What went over the line, retries included.
struct LinkCounts {
    uint32_t requests = 0;  // frames sent
    uint32_t answers = 0;   // answers taken: checked and paired (refusals too)
    uint32_t retries = 0;   // frames sent again after a missing or damaged answer
    uint32_t damaged = 0;   // answers refused for their CRC, unit, function, length or echo
    // Answers still owed when the line had been silent so long that the link stopped waiting
    // for them (RTU framing only; Modbus TCP tells late answers by their transaction id).
    uint32_t givenUp = 0;
    uint32_t fences = 0;  // requests sent to put the link back in step after a give-up
    std::array<uint32_t, kAnswerKinds> damagedBy{};  // the same, by AnswerKind

    LinkCounts Since(const LinkCounts& before) const;
    // Answers that came whole (their CRC right) but were not the one awaited: another unit's,
    // or one the size or echo of another request. Either the line carries a surplus answer
    // or the drive misspoke.
    uint32_t Foreign() const;
};

// Why the request in hand could not be carried out.
enum class LinkFailure {
    kNoAnswer,   // nothing within the time-out, or a gateway's word that its drive gave
                 // nothing (exception 0A or 0B), as often as the retries allow
    kDamaged,    // damaged answers, as often as the retries allow (the last one's kind)
    kRefused,    // the drive answered with an exception (never sent again)
    kOutOfStep,  // bytes came while nothing was asked and nothing owed
    kPortLost,   // the port went away
};

struct LinkFault {
    LinkFailure failure = LinkFailure::kNoAnswer;
    AnswerKind kind = AnswerKind::kOk;  // kDamaged: the last damage
    uint8_t exceptionCode = 0;          // kRefused; kNoAnswer: the gateway's 0A or 0B, if the
                                        // last try got one rather than silence
};

// A gateway's exceptions that speak for the drive behind it rather than the drive itself:
// the path to it is unavailable (0A) or it did not answer the gateway (0B). They say nothing
// of the request, so they count as no answer and the request goes again.
constexpr uint8_t kGatewayPathUnavailable = 0x0A;
constexpr uint8_t kGatewayTargetSilent = 0x0B;
inline bool IsGatewayMiss(uint8_t exceptionCode) {
    return exceptionCode == kGatewayPathUnavailable || exceptionCode == kGatewayTargetSilent;
}

class ILinkOwner {
  public:
    virtual ~ILinkOwner() = default;
    // The answer to the request last sent, checked, from its function byte on (a read's
    // byte count at pdu[1], its values from pdu[2]). The owner may Send the next request
    // from here.
    virtual void OnAnswer(std::span<const uint8_t> pdu) = 0;
    virtual void OnLinkFault(const LinkFault& fault) = 0;
    // The quiet window AwaitQuiet asked for has passed without a byte.
    virtual void OnQuiet() {}
};

class CModbusLink {
  public:
    CModbusLink(IFramePort& port, IAnswerTimer& timer)
        : m_port(port), m_timer(timer), m_framing(MakeFraming(m_settings.framing)) {}
    CModbusLink(const CModbusLink&) = delete;
    CModbusLink& operator=(const CModbusLink&) = delete;

    void Configure(const LinkSettings& settings);
    const LinkSettings& Settings() const { return m_settings; }
    // Who hears of answers and faults; nullptr while no pass runs.
    void SetOwner(ILinkOwner* owner) { m_owner = owner; }
    // Who hears of every frame and silence (a trace file); nullptr: nobody, at no cost.
    void SetTrace(IFrameTrace* trace) { m_trace = trace; }

    // Sends a request (one at a time: the last one has been answered or has failed). It goes
    // out once every answer still owed to an earlier one has come and been dropped, or the
    // line has been silent long enough that the drive has plainly dropped it, and once the
    // line has been quiet for the frame gap.
    void Send(const Request& request);

    // Asks for the line to stay silent once every answer still owed has come or been given
    // up: for twice the longest answer time seen. A drive gives at most one answer a request,
    // so an answer in that window is one too many, and something read before it may have been
    // another register's: it fails as out of step. OnQuiet follows the window (at once over
    // Modbus TCP, whose answers name their request). Nothing may be sent until then.
    void AwaitQuiet();
    // An owed answer was given up (by silence, not by its arrival) and may still come, and no
    // fence could put the link back in step (the drive does not answer a read of another
    // register count), or a foreign answer came: until ClearDoubt, any answer of RTU framing
    // may belong to an earlier request, and what the owner takes from it needs confirming.
    bool InDoubt() const { return m_doubt; }
    void ClearDoubt() { m_doubt = false; }

    // The inputs, one at a time: received bytes, the timer, the port gone.
    void OnBytes(std::span<const uint8_t> bytes);
    void OnTimer();
    void OnPortLost();
    // The port was closed: nothing is awaited or owed any more, and whatever comes after a
    // reconnect answers nothing of before.
    void Reset();

    // A request is out, waiting to go, or owed answers are being waited out.
    bool Busy() const { return m_state != State::kIdle; }
    const LinkCounts& Counts() const { return m_counts; }

  private:
    enum class State {
        kIdle,
        kGap,          // a request waits for the line to be quiet for the gap
        kAwaiting,     // a request is out and its answer not yet complete
        kAfterDamage,  // a damaged answer's rest goes by before the request goes again
        kSettling,     // answers owed to earlier tries come (and are dropped) or time out
        kQuiet,        // the line must stay silent before the owner goes on
    };

    void Dispatch();
    void Transmit(bool first);
    void TransmitCurrent(bool first);
    void SendFence();
    void FenceFailed();
    size_t TakeFenceAnswer(const AnswerCheck& check, size_t consumed, uint64_t now);
    void ExpectAnswer(bool echo) { m_framing->Expect(m_current, echo); }
    // Late answers can pass for the request in hand (RTU framing).
    bool Unnamed() const { return !m_framing->AnswersNameTheirRequest(); }
    size_t TakeAnswer(std::span<const uint8_t> bytes, uint64_t now);
    size_t TakeOwed(std::span<const uint8_t> bytes, uint64_t now);
    void Damaged(AnswerKind kind, uint64_t now);
    void GatewayMissed(uint8_t exceptionCode);
    void Trace(FrameVerdict verdict, std::span<const uint8_t> bytes, uint64_t now,
               AnswerKind damage = AnswerKind::kOk, uint8_t exceptionCode = 0) {
        if (m_trace) m_trace->OnFrame({false, verdict, damage, exceptionCode, bytes, now});
    }
    void Fail(const LinkFault& fault);
    // After an answer was taken or a request given up: wait out what is still owed, if any.
    void SettleOrIdle();
    // Nothing is owed any more: the quiet window, the request waiting, or rest.
    void Settled();
    uint64_t SettleWindowUs() const;
    uint64_t QuietWindowUs() const;
    void StartTimer(uint64_t dueUs);

    IFramePort& m_port;
    IAnswerTimer& m_timer;
    ILinkOwner* m_owner = nullptr;
    IFrameTrace* m_trace = nullptr;
    LinkSettings m_settings;
    LinkCounts m_counts;

    State m_state = State::kIdle;
    Request m_current;  // the request on the wire, or the last one: what owed answers answer
    Request m_next;     // a request waiting in kGap or kSettling
    bool m_hasNext = false;
    std::unique_ptr<IFraming> m_framing;
    int m_tries = 0;                  // times m_current has been sent
    uint32_t m_unanswered = 0;        // tries of m_current no checked answer has come for
    bool m_movedOn = false;           // a request went out, or the quiet window began,
                                      // during the current OnBytes
    bool m_quietAsked = false;        // AwaitQuiet: the window follows the owed answers
    bool m_doubt = false;             // see InDoubt
    bool m_fencing = false;           // m_current is a fence, awaiting its answer
    int m_fences = 0;                 // fences sent since the request in hand
    bool m_fenceOwed = false;         // an answer was given up with nothing to send: fence first
    bool m_fenceRefused = false;      // a fence went unanswered on this port: no more fences
    bool m_lastTakenRefusal = false;  // the last answer taken was an exception
    bool m_refusalOwed = false;       // ... when the fence went out: owed answers may be too

    uint64_t m_firstSentUs = 0;      // when m_current was first sent
    uint64_t m_lastActivityUs = 0;   // the last byte received or sent
    uint64_t m_longestAnswerUs = 0;  // since the port opened, from a request's first sending
    uint64_t m_dueUs = 0;            // when the running timer expires
};

}  // namespace torvane
