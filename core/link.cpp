// The link's state machine: sending, framing and checking answers, retries, the frame gap,
// and the waiting out of answers still owed. Not for what a pass does with an answer.
#include "core/link.h"

#include <algorithm>

namespace torvane {

namespace {

constexpr uint64_t kUsPerMs = 1000;
constexpr int kMaxFences = 3;  // in a row, before the link goes on in doubt

bool Taken(AnswerKind kind) { return kind == AnswerKind::kOk || kind == AnswerKind::kException; }

// A read whose answer cannot be mistaken for one owed to `owed`: a function 4 answer of
// another byte count (or, for a write, any read answer at all). A drive answers in the order
// it was asked, so once the fence's answer is in, every earlier request has been answered or
// never will be.
Request FenceFor(const Request& owed) {
    const bool single = owed.function != kReadInputRegisters || owed.word != 1;
    return BuildRead(owed.unit, owed.address, single ? 1 : 2);
}

}  // namespace

LinkCounts LinkCounts::Since(const LinkCounts& before) const {
    LinkCounts d;
    d.requests = requests - before.requests;
    d.answers = answers - before.answers;
    d.retries = retries - before.retries;
    d.damaged = damaged - before.damaged;
    d.givenUp = givenUp - before.givenUp;
    d.fences = fences - before.fences;
    for (size_t i = 0; i < damagedBy.size(); ++i)
        d.damagedBy[i] = damagedBy[i] - before.damagedBy[i];
    return d;
}

uint32_t LinkCounts::Foreign() const {
    return damagedBy[static_cast<size_t>(AnswerKind::kUnit)] +
           damagedBy[static_cast<size_t>(AnswerKind::kLength)] +
           damagedBy[static_cast<size_t>(AnswerKind::kEcho)];
}

// A new framing only when it changes: Modbus TCP's transaction ids go on from pass to pass,
// so an answer to a request of the last pass is never taken for one of this pass.
void CModbusLink::Configure(const LinkSettings& settings) {
    if (settings.framing != m_settings.framing) m_framing = MakeFraming(settings.framing);
    m_settings = settings;
}

void CModbusLink::Send(const Request& request) {
    m_next = request;
    m_hasNext = true;
    Dispatch();
}

// The waiting request goes out now, or once the owed answers and the gap allow it.
void CModbusLink::Dispatch() {
    if (m_fencing) return;  // it goes once the fence is answered
    if (m_fenceOwed) {
        m_fenceOwed = false;
        if (m_next.unit == m_current.unit) {
            SendFence();
            return;
        }
    }
    if (m_unanswered > 0) {
        // A request for another register must not go out while an answer is still owed: a
        // function 4 answer carries no address, and a late one would be taken for its value.
        m_state = State::kSettling;
        ExpectAnswer(false);
        StartTimer(m_lastActivityUs + SettleWindowUs());
        return;
    }
    if (m_settings.gapMs > 0) {
        const uint64_t quietUntil = m_lastActivityUs + m_settings.gapMs * kUsPerMs;
        if (m_timer.NowUs() < quietUntil) {
            m_state = State::kGap;
            StartTimer(quietUntil);
            return;
        }
    }
    Transmit(true);
}

// Whatever arrived before the request is thrown away, so nothing but an answer to it can be
// taken for it; then it goes out and the answer timer starts from its last byte.
void CModbusLink::Transmit(bool first) {
    if (first) {
        m_current = m_next;
        m_fences = 0;
        m_hasNext = false;
        m_tries = 0;
    } else {
        ++m_counts.retries;
    }
    TransmitCurrent(first);
}

// An owed answer was given up by silence: before anything else is asked, a fence goes out, a
// request whose answer differs in shape from the owed ones. Answers of the owed shape that
// come before it are late ones, dropped; its own answer puts the link back in step.
void CModbusLink::SendFence() {
    m_fencing = true;
    ++m_fences;
    m_refusalOwed = m_lastTakenRefusal;
    m_current = FenceFor(m_current);
    m_tries = 0;
    ++m_counts.fences;
    TransmitCurrent(true);
}

// The fence went unanswered or came back damaged as often as the retries allow: the drive
// does not take such reads. From now on on this port, what comes after a give-up is in doubt,
// for the owner to confirm.
void CModbusLink::FenceFailed() {
    m_fencing = false;
    m_fenceRefused = true;
    m_doubt = true;
    m_unanswered = 0;
    Settled();
}

void CModbusLink::TransmitCurrent(bool first) {
    ++m_tries;
    ++m_unanswered;
    ++m_counts.requests;
    ExpectAnswer(m_settings.echo);
    m_state = State::kAwaiting;
    m_movedOn = true;
    m_port.DiscardInput();
    const std::span<const uint8_t> frame = m_framing->Encode(m_current, first);
    m_port.WriteCommBlock(frame.data(), static_cast<uint32_t>(frame.size()));
    const uint64_t now = m_timer.NowUs();
    if (m_trace) {
        const FrameVerdict verdict = !first      ? FrameVerdict::kRetry
                                     : m_fencing ? FrameVerdict::kFence
                                                 : FrameVerdict::kRequest;
        m_trace->OnFrame({true, verdict, AnswerKind::kOk, 0, frame, now});
    }
    if (first) m_firstSentUs = now;
    m_lastActivityUs = now;
    StartTimer(now + m_settings.timeoutMs * kUsPerMs);
}

void CModbusLink::OnBytes(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return;
    const uint64_t now = m_timer.NowUs();
    m_lastActivityUs = now;
    m_movedOn = false;
    size_t at = 0;
    while (at < bytes.size()) {
        switch (m_state) {
            case State::kAfterDamage:  // the rest of a broken frame goes by
                Trace(FrameVerdict::kDropped, bytes.subspan(at), now);
                return;
            case State::kIdle:
                if (!m_owner) {  // between passes
                    Trace(FrameVerdict::kDropped, bytes.subspan(at), now);
                    return;
                }
                [[fallthrough]];
            case State::kGap:
            case State::kQuiet:
                // Nothing was asked and nothing is owed, yet the drive speaks: it is out of
                // step with the tool, answering something it was asked long before.
                Trace(FrameVerdict::kOutOfStep, bytes.subspan(at), now);
                Fail({LinkFailure::kOutOfStep});
                return;
            case State::kAwaiting:
                at += TakeAnswer(bytes.subspan(at), now);
                break;
            case State::kSettling:
                at += TakeOwed(bytes.subspan(at), now);
                break;
        }
        // What is left of the chunk came before the request that has just gone out, or with
        // the answer that began the quiet window: thrown away, as DiscardInput would have.
        if (m_movedOn) return;
    }
}

size_t CModbusLink::TakeAnswer(std::span<const uint8_t> bytes, uint64_t now) {
    const AssemblyStep step = m_framing->Feed(bytes);
    if (step.status == AssemblyStep::Status::kNeedMore) return step.consumed;
    if (step.status == AssemblyStep::Status::kUnframeable) {
        Damaged(step.kind, now);
        return bytes.size();
    }
    const AnswerCheck check = m_framing->Check(m_current);
    if (m_fencing) return TakeFenceAnswer(check, step.consumed, now);
    if (check.kind == AnswerKind::kStale) {
        // Modbus TCP: an answer to something asked before, told by its transaction id.
        Trace(FrameVerdict::kLate, m_framing->Frame(), now);
        ExpectAnswer(false);
        return step.consumed;
    }
    if (!Taken(check.kind)) {
        Damaged(check.kind, now);
        return bytes.size();
    }
    if (check.kind == AnswerKind::kException && IsGatewayMiss(check.exceptionCode)) {
        Trace(FrameVerdict::kGatewayMiss, m_framing->Frame(), now, check.kind, check.exceptionCode);
        --m_unanswered;
        GatewayMissed(check.exceptionCode);
        return step.consumed;
    }
    if (m_trace) {
        const bool refused = check.kind == AnswerKind::kException;
        Trace(refused ? FrameVerdict::kException : FrameVerdict::kAnswer, m_framing->Frame(), now,
              check.kind, check.exceptionCode);
    }
    ++m_counts.answers;
    --m_unanswered;
    m_lastTakenRefusal = check.kind == AnswerKind::kException;
    // Measured from the first sending: a late answer to the first try looks like a prompt
    // answer to the retry.
    m_longestAnswerUs = std::max(m_longestAnswerUs, now - m_firstSentUs);
    // The owner sees the answer after the link has moved on (waiting out what is still owed
    // uses the assembler), so it may send the next request from its handler.
    const std::span<const uint8_t> framed = m_framing->Pdu();
    std::array<uint8_t, kMaxAnswerBytes> pdu;
    std::copy(framed.begin(), framed.end(), pdu.begin());
    SettleOrIdle();
    if (!m_owner) return step.consumed;
    if (check.kind == AnswerKind::kException) {
        // A refusal is an answer, not damage: sent again, it would be refused again.
        m_owner->OnLinkFault({LinkFailure::kRefused, check.kind, check.exceptionCode});
    } else {
        m_owner->OnAnswer({pdu.data(), framed.size()});
    }
    return step.consumed;
}

// While the fence is out: its answer (or a refusal of it, unless the owed answers were
// refusals too) puts the link in step; a whole answer of another shape is a late one, and
// goes; a damaged frame sends the fence again, as for any request.
size_t CModbusLink::TakeFenceAnswer(const AnswerCheck& check, size_t consumed, uint64_t now) {
    const bool answered =
        check.kind == AnswerKind::kOk || (check.kind == AnswerKind::kException && !m_refusalOwed);
    if (check.kind == AnswerKind::kCrc) {
        Damaged(check.kind, now);
        return consumed;
    }
    Trace(answered ? FrameVerdict::kFenceAnswer : FrameVerdict::kLate, m_framing->Frame(), now);
    ExpectAnswer(false);
    if (!answered) return consumed;
    m_fencing = false;
    ++m_counts.answers;
    --m_unanswered;
    SettleOrIdle();
    if (m_state == State::kIdle) Settled();
    return consumed;
}

// An answer owed to an earlier try of the request just answered: it carries the same
// register's value, and it is dropped. Anything that does not frame is let go by.
size_t CModbusLink::TakeOwed(std::span<const uint8_t> bytes, uint64_t now) {
    StartTimer(m_lastActivityUs + SettleWindowUs());
    const AssemblyStep step = m_framing->Feed(bytes);
    if (step.status == AssemblyStep::Status::kNeedMore) return step.consumed;
    const bool owed =
        step.status == AssemblyStep::Status::kFramed && Taken(m_framing->Check(m_current).kind);
    Trace(owed ? FrameVerdict::kLate : FrameVerdict::kDropped, m_framing->Frame(), now);
    ExpectAnswer(false);
    if (!owed) return step.status == AssemblyStep::Status::kFramed ? step.consumed : bytes.size();
    if (--m_unanswered == 0) Settled();
    return step.consumed;
}

void CModbusLink::Damaged(AnswerKind kind, uint64_t now) {
    Trace(FrameVerdict::kDamaged, m_framing->Frame(), now, kind);
    ++m_counts.damaged;
    ++m_counts.damagedBy[static_cast<size_t>(kind)];
    if (Unnamed() &&
        (kind == AnswerKind::kUnit || kind == AnswerKind::kLength || kind == AnswerKind::kEcho))
        m_doubt = true;
    if (m_tries > m_settings.retries) {
        if (m_fencing)
            FenceFailed();
        else
            Fail({LinkFailure::kDamaged, kind});
        return;
    }
    m_state = State::kAfterDamage;
    StartTimer(now + std::min(m_settings.timeoutMs, kDamagedQuietMs) * kUsPerMs);
}

// The gateway answered for a drive that gave it nothing: the request owes nothing more (the
// gateway has given up on it) and no value came, so it goes again as after a time-out, and
// once the retries are spent it fails as unanswered, naming what the gateway said.
void CModbusLink::GatewayMissed(uint8_t exceptionCode) {
    if (m_tries <= m_settings.retries) {
        Transmit(false);
        return;
    }
    Fail({LinkFailure::kNoAnswer, AnswerKind::kException, exceptionCode});
}

void CModbusLink::OnTimer() {
    if (m_state == State::kIdle) return;
    // A tick that was already due when the timer was set again is not this one.
    if (m_timer.NowUs() < m_dueUs) {
        m_timer.StartTimerUntil(m_dueUs);
        return;
    }
    switch (m_state) {
        case State::kIdle:
            return;
        case State::kGap:
            Transmit(true);
            return;
        case State::kAwaiting:
            Trace(FrameVerdict::kTimeOut, {}, m_timer.NowUs());
            if (m_tries <= m_settings.retries)
                Transmit(false);
            else if (m_fencing)
                FenceFailed();
            else
                Fail({LinkFailure::kNoAnswer});
            return;
        case State::kAfterDamage:
            Transmit(false);
            return;
        case State::kSettling:
            // Silent longer than the time-out and than twice the longest answer yet: the
            // drive has most likely dropped what it still owed. But a drive can be late
            // without bound, and an RTU answer does not say which request it answers: what
            // comes from now on is in doubt until the owner has confirmed it.
            Trace(FrameVerdict::kGivenUp, {}, m_timer.NowUs());
            m_unanswered = 0;
            // Over Modbus TCP answers name their request, and any answer names its unit: a
            // late answer from the unit given up cannot pass for another unit's.
            if (Unnamed() && !(m_hasNext && m_next.unit != m_current.unit)) {
                ++m_counts.givenUp;
                // A fence whose own retry's answer is given up gets a fence of another shape
                // again; a few in a row, and the drive is too erratic to be fenced.
                if (!m_fenceRefused && m_fences < kMaxFences) {
                    if (m_hasNext || m_quietAsked) {
                        SendFence();
                        return;
                    }
                    // Nothing waits to go (a pass failed): the fence goes before whatever is
                    // sent next, if that is for the same unit, and not on its own.
                    m_fenceOwed = true;
                }
                m_doubt = true;
            }
            Settled();
            return;
        case State::kQuiet:
            m_state = State::kIdle;
            m_timer.StopTimer();
            if (m_owner) m_owner->OnQuiet();
            return;
    }
}

void CModbusLink::AwaitQuiet() {
    if (!Unnamed()) {
        if (m_owner) m_owner->OnQuiet();
        return;
    }
    m_quietAsked = true;
    if (m_state != State::kSettling) Settled();
}

void CModbusLink::Settled() {
    if (m_quietAsked) {
        m_quietAsked = false;
        m_state = State::kQuiet;
        m_movedOn = true;
        StartTimer(m_timer.NowUs() + QuietWindowUs());
        return;
    }
    m_state = State::kIdle;
    m_timer.StopTimer();
    if (m_hasNext) Dispatch();
}

void CModbusLink::OnPortLost() {
    if (m_state == State::kIdle && !m_hasNext) return;
    Fail({LinkFailure::kPortLost});
}

void CModbusLink::Reset() {
    m_timer.StopTimer();
    m_state = State::kIdle;
    m_hasNext = false;
    m_quietAsked = false;
    m_doubt = false;
    m_fencing = false;
    m_fenceOwed = false;
    m_fenceRefused = false;
    m_unanswered = 0;
    m_longestAnswerUs = 0;
}

void CModbusLink::Fail(const LinkFault& fault) {
    m_hasNext = false;
    m_quietAsked = false;
    // A fence out when the port went away: what it owes is waited out like any answer, and
    // the next request is not held back for it.
    m_fencing = false;
    SettleOrIdle();
    if (m_owner) m_owner->OnLinkFault(fault);
}

void CModbusLink::SettleOrIdle() {
    if (m_unanswered == 0) {
        m_state = State::kIdle;
        m_timer.StopTimer();
        return;
    }
    m_state = State::kSettling;
    ExpectAnswer(false);
    StartTimer(m_lastActivityUs + SettleWindowUs());
}

// Longer than the time-out, and than twice the longest answer seen: a drive that queues
// requests answers each of them about that late.
uint64_t CModbusLink::SettleWindowUs() const {
    return std::max<uint64_t>(m_settings.timeoutMs * kUsPerMs, 2 * m_longestAnswerUs) + kUsPerMs;
}

// A drive that answered one request twice, or answered late a request given up, sends its
// surplus answer at its ordinary pace after the last request: twice the longest answer time
// covers it.
uint64_t CModbusLink::QuietWindowUs() const { return 2 * m_longestAnswerUs + kUsPerMs; }

void CModbusLink::StartTimer(uint64_t dueUs) {
    m_dueUs = dueUs;
    m_timer.StartTimerUntil(dueUs);
}

}  // namespace torvane
