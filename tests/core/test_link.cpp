// The link alone: a request and its answer, retries of a missing or damaged answer, a
// refusal never sent again, answers still owed to earlier tries waited out before another
// register is asked for, bytes out of step, the frame gap and an adapter's echo.
#include <gtest/gtest.h>

#include "core/link.h"
#include "fakes.h"

using namespace torvane;
using namespace torvane::testing;

namespace {

struct Owner : ILinkOwner {
    std::vector<Bytes> answers;
    std::vector<LinkFault> faults;
    std::function<void()> onAnswer;  // e.g. send the next request, as a pass does
    void OnAnswer(std::span<const uint8_t> frame) override {
        answers.emplace_back(frame.begin(), frame.end());
        if (onAnswer) onAnswer();
    }
    void OnLinkFault(const LinkFault& fault) override { faults.push_back(fault); }
};

struct LinkRig {
    FakeClock clock;
    FakePort port{clock};
    CModbusLink link{port, clock};
    Owner owner;
    LinkRig(LinkSettings s = {}) {
        link.Configure(s);
        link.SetOwner(&owner);
    }
    void Feed(const Bytes& b) { link.OnBytes(b); }
    void Wait(uint64_t ms) { clock.now += ms * 1000; }
    // The timer's expiry, now.
    void Expire() {
        ASSERT_TRUE(clock.due);
        clock.now = std::max(clock.now, *clock.due);
        link.OnTimer();
    }
};

Bytes ReadAnswer(uint16_t value, uint8_t unit = 1) {
    return WithCrc(
        {unit, 0x04, 0x02, static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
}

// What the owner is handed of an RTU answer: from its function byte to its CRC.
Bytes Pdu(const Bytes& frame) { return Bytes(frame.begin() + 1, frame.end() - 2); }

}  // namespace

TEST(Link, SendsFramesAndHandsOnTheCheckedAnswer) {
    LinkRig r;
    r.link.Send(BuildRead(1, 0x1100));
    ASSERT_EQ(r.port.sent.size(), 1u);
    EXPECT_EQ(r.port.sent[0], ReadRequest(0x1100));
    EXPECT_EQ(r.port.discardsBeforeLast, 1);  // the input is thrown away first
    EXPECT_EQ(r.clock.DueInMs(), 1000u);      // the answer time-out, by default
    r.Feed(ReadAnswer(0x64));
    ASSERT_EQ(r.owner.answers.size(), 1u);
    EXPECT_EQ(r.owner.answers[0], Pdu(ReadAnswer(0x64)));
    EXPECT_FALSE(r.link.Busy());
    EXPECT_FALSE(r.clock.Running());
    EXPECT_EQ(r.link.Counts().requests, 1u);
    EXPECT_EQ(r.link.Counts().answers, 1u);
    // Bytes while nothing is asked and nothing owed: one answer too many, out of step.
    r.Feed(ReadAnswer(0x65));
    EXPECT_EQ(r.owner.answers.size(), 1u);
    ASSERT_EQ(r.owner.faults.size(), 1u);
    EXPECT_EQ(r.owner.faults[0].failure, LinkFailure::kOutOfStep);
    // Between passes, with no owner, they are dropped.
    r.link.SetOwner(nullptr);
    r.Feed(ReadAnswer(0x66));
    EXPECT_EQ(r.owner.faults.size(), 1u);
}

// A damaged or missing answer goes again as often as the retries allow, after the line has
// had a moment to fall quiet; then the link gives up with the last reason.
TEST(Link, RetriesThenGivesUpWithTheReason) {
    const struct {
        const char* name;
        Bytes answer;  // empty: none comes
        LinkFailure failure;
        AnswerKind kind;
    } cases[] = {
        {"none", {}, LinkFailure::kNoAnswer, AnswerKind::kOk},
        {"crc",
         [] {
             Bytes a = ReadAnswer(1);
             a.back() ^= 1;
             return a;
         }(),
         LinkFailure::kDamaged, AnswerKind::kCrc},
        {"unit", ReadAnswer(1, 2), LinkFailure::kDamaged, AnswerKind::kUnit},
        {"function", WithCrc({0x01, 0x03, 0x02, 0x00, 0x01}), LinkFailure::kDamaged,
         AnswerKind::kFunction},
        {"length", WithCrc({0x01, 0x04, 0x04, 0x00, 0x01}), LinkFailure::kDamaged,
         AnswerKind::kLength},
    };
    for (const auto& c : cases) {
        for (int retries : {0, 2}) {
            SCOPED_TRACE(std::string(c.name) + " retries " + std::to_string(retries));
            LinkRig r({250, retries});
            r.link.Send(BuildRead(1, 0x1100));
            for (int attempt = 0; attempt <= retries; ++attempt) {
                ASSERT_EQ(r.port.sent.size(), static_cast<size_t>(attempt + 1));
                EXPECT_EQ(r.port.sent.back(), ReadRequest(0x1100));
                if (!c.answer.empty()) {
                    r.Feed(c.answer);
                    // The rest of a broken frame goes by before the request goes again.
                    if (attempt < retries) {
                        EXPECT_EQ(r.clock.DueInMs(), 50u);
                    }
                }
                if (attempt < retries || c.answer.empty()) r.Expire();
            }
            ASSERT_EQ(r.owner.faults.size(), 1u);
            EXPECT_EQ(r.owner.faults[0].failure, c.failure);
            EXPECT_EQ(r.owner.faults[0].kind, c.kind);
            EXPECT_EQ(r.link.Counts().retries, static_cast<uint32_t>(retries));
            EXPECT_EQ(r.link.Counts().damaged, c.answer.empty() ? 0u : retries + 1u);
            if (!c.answer.empty()) {
                EXPECT_EQ(r.link.Counts().damagedBy[static_cast<size_t>(c.kind)], retries + 1u);
            }
            EXPECT_TRUE(r.owner.answers.empty());
        }
    }
}

// A gateway's 0A or 0B speaks for a drive that gave nothing: like a silence it is retried
// (at once: the gateway has already waited), no value is taken from it, and once the retries
// are spent the request fails as unanswered, naming the gateway's word. Either framing: a
// gateway carrying RTU frames answers the same codes.
TEST(Link, AGatewaysNoAnswerIsRetriedLikeASilence) {
    // Try k's answer: RTU frames say nothing of the try, Modbus TCP names it (transaction k).
    const auto answer = [](Framing framing, int k, Bytes pdu) {
        if (framing == Framing::kRtu) {
            pdu.insert(pdu.begin(), 0x01);
            return WithCrc(pdu);
        }
        Bytes frame{0, static_cast<uint8_t>(k), 0, 0, 0, static_cast<uint8_t>(pdu.size() + 1), 1};
        frame.insert(frame.end(), pdu.begin(), pdu.end());
        return frame;
    };
    for (Framing framing : {Framing::kRtu, Framing::kModbusTcp}) {
        for (uint8_t code : {kGatewayPathUnavailable, kGatewayTargetSilent}) {
            for (bool answeredAtLast : {true, false}) {
                SCOPED_TRACE(::testing::Message()
                             << (framing == Framing::kRtu ? "rtu" : "tcp") << " code " << int(code)
                             << (answeredAtLast ? " answered" : " spent"));
                LinkRig r({250, 2, 0, false, framing});
                r.link.Send(BuildRead(1, 0x1100));
                const int misses = answeredAtLast ? 2 : 3;
                for (int k = 0; k < misses; ++k) {
                    ASSERT_EQ(r.port.sent.size(), static_cast<size_t>(k + 1));
                    r.Feed(answer(framing, k, {0x84, code}));
                }
                if (answeredAtLast) {
                    ASSERT_EQ(r.port.sent.size(), 3u);
                    r.Feed(answer(framing, 2, {0x04, 0x02, 0x00, 0x2A}));
                    ASSERT_EQ(r.owner.answers.size(), 1u);
                    EXPECT_EQ(r.owner.answers[0], (Bytes{0x04, 0x02, 0x00, 0x2A}));
                    EXPECT_TRUE(r.owner.faults.empty());
                    EXPECT_EQ(r.link.Counts().answers, 1u);
                } else {
                    EXPECT_EQ(r.port.sent.size(), 3u);
                    EXPECT_TRUE(r.owner.answers.empty());
                    ASSERT_EQ(r.owner.faults.size(), 1u);
                    EXPECT_EQ(r.owner.faults[0].failure, LinkFailure::kNoAnswer);
                    EXPECT_EQ(r.owner.faults[0].exceptionCode, code);
                    EXPECT_EQ(r.link.Counts().answers, 0u);
                }
                EXPECT_EQ(r.link.Counts().retries, 2u);
                EXPECT_EQ(r.link.Counts().damaged, 0u);
                // Nothing is owed: the next register goes out at once, and its answer is its own.
                r.link.Send(BuildRead(1, 0x1101));
                EXPECT_EQ(r.port.sent.size(), 4u);
                EXPECT_FALSE(r.link.InDoubt());
            }
        }
    }
}

TEST(Link, ARefusalIsAnAnswerAndNeverSentAgain) {
    LinkRig r({1000, 5});
    r.link.Send(BuildWrite(1, 0x1101, 7));
    r.Feed(WithCrc({0x01, 0x86, 0x02}));
    ASSERT_EQ(r.owner.faults.size(), 1u);
    EXPECT_EQ(r.owner.faults[0].failure, LinkFailure::kRefused);
    EXPECT_EQ(r.owner.faults[0].exceptionCode, 2);
    EXPECT_EQ(r.port.sent.size(), 1u);
    EXPECT_EQ(r.link.Counts().answers, 1u);
    EXPECT_FALSE(r.link.Busy());
}

// The heart of the pairing: a drive that answers later than the time-out answers every try.
// The first answer to come carries the register's value (all tries asked for the same one);
// the next register is not asked for until the answers still owed have come and been
// dropped, so none of them is ever taken for the next register's value.
TEST(Link, AnswersOwedToEarlierTriesAreDroppedBeforeTheNextRegister) {
    LinkRig r({100, 3});
    r.owner.onAnswer = [&] {
        if (r.owner.answers.size() == 1) r.link.Send(BuildRead(1, 0x1101));
    };
    r.link.Send(BuildRead(1, 0x1100));
    r.Expire();  // 100 ms: no answer yet, the same request again
    ASSERT_EQ(r.port.sent.size(), 2u);
    r.Wait(50);
    r.Feed(ReadAnswer(0x1111));  // 150 ms: the answer to the first try
    ASSERT_EQ(r.owner.answers.size(), 1u);
    EXPECT_EQ(r.port.sent.size(), 2u);  // 0x1101 waits: the second try is still owed
    EXPECT_TRUE(r.link.Busy());
    r.Wait(100);
    r.Feed(ReadAnswer(0x1111));  // 250 ms: the answer owed to the second try is dropped
    EXPECT_EQ(r.owner.answers.size(), 1u);
    ASSERT_EQ(r.port.sent.size(), 3u);
    EXPECT_EQ(r.port.sent[2], ReadRequest(0x1101));
    r.Feed(ReadAnswer(0x2222));
    ASSERT_EQ(r.owner.answers.size(), 2u);
    EXPECT_EQ(r.owner.answers[1], Pdu(ReadAnswer(0x2222)));
}

// A drive that dropped the duplicate request never answers it: once the line has been
// silent longer than the time-out and than twice the longest answer time seen (measured from
// a request's first sending), the next register goes out.
TEST(Link, AnAnswerThatNeverComesIsGivenUpAfterASilence) {
    LinkRig r({100, 3});
    r.owner.onAnswer = [&] {
        if (r.owner.answers.size() == 1) r.link.Send(BuildRead(1, 0x1101));
    };
    r.link.Send(BuildRead(1, 0x1100));
    r.Expire();
    r.Wait(60);
    r.Feed(ReadAnswer(0x1111));  // 160 ms after the first sending
    ASSERT_EQ(r.port.sent.size(), 2u);
    // 2 x 160 ms is longer than the time-out: that long, plus a millisecond.
    EXPECT_EQ(r.clock.DueInMs(), 321u);
    r.Wait(300);
    r.Feed({0x01});  // a byte of something: the silence starts again
    EXPECT_EQ(r.clock.DueInMs(), 321u);
    r.Expire();
    // Given up: before the next register, a fence, a read whose answer cannot pass for the
    // owed one (two registers, not one).
    ASSERT_EQ(r.port.sent.size(), 3u);
    EXPECT_EQ(r.port.sent[2], WithCrc({0x01, 0x04, 0x11, 0x00, 0x00, 0x02}));
    EXPECT_EQ(r.link.Counts().givenUp, 1u);
    // The owed answer comes after all, and goes; then the fence's: the link is in step.
    r.Feed(ReadAnswer(0x1111));
    EXPECT_EQ(r.port.sent.size(), 3u);
    r.Feed(WithCrc({0x01, 0x04, 0x04, 0x11, 0x11, 0x22, 0x22}));
    ASSERT_EQ(r.port.sent.size(), 4u);
    EXPECT_EQ(r.port.sent[3], ReadRequest(0x1101));
    EXPECT_EQ(r.owner.answers.size(), 1u);  // the fence is the link's own
    EXPECT_FALSE(r.link.InDoubt());
    EXPECT_TRUE(r.owner.faults.empty());
}

// An answer given up with nothing waiting to go (the pass failed): the link sends nothing on
// its own; the fence goes before the next request, if that is for the same unit.
TEST(Link, AFenceWaitsForTheNextRequestToTheSameUnit) {
    for (uint8_t nextUnit : {1, 2}) {
        SCOPED_TRACE(int{nextUnit});
        LinkRig r({100, 0});
        r.link.Send(BuildRead(1, 0x1100));
        r.Expire();  // no answer: the pass fails, one answer owed
        ASSERT_EQ(r.owner.faults.size(), 1u);
        r.Expire();  // silence: given up
        EXPECT_EQ(r.port.sent.size(), 1u);
        EXPECT_FALSE(r.clock.Running());
        r.link.Send(BuildRead(nextUnit, 0x1101));
        ASSERT_EQ(r.port.sent.size(), 2u);
        if (nextUnit == 1) {
            EXPECT_EQ(r.port.sent[1], WithCrc({0x01, 0x04, 0x11, 0x00, 0x00, 0x02}));
            r.Feed(WithCrc({0x01, 0x04, 0x04, 0, 1, 0, 2}));
            ASSERT_EQ(r.port.sent.size(), 3u);
        }
        EXPECT_EQ(r.port.sent.back(), ReadRequest(0x1101, nextUnit));
    }
}

// A drive that does not answer the fence (it reads one register a request and ignores other
// counts): the link goes on in doubt, for the owner to confirm what it reads, and sends no
// fence again on this port.
TEST(Link, AFenceNotAnsweredLeavesTheLinkInDoubt) {
    LinkRig r({100, 0});
    r.owner.onAnswer = [&] {
        if (r.owner.answers.size() < 3)
            r.link.Send(BuildRead(1, static_cast<uint16_t>(0x1100 + r.owner.answers.size())));
    };
    r.link.Send(BuildRead(1, 0x1100));
    r.Expire();  // no answer: the pass would fail here, but the link owes one
    ASSERT_EQ(r.owner.faults.size(), 1u);
    r.link.Send(BuildRead(1, 0x1100));  // the next pass
    r.Expire();                         // the owed answer given up: the fence
    ASSERT_EQ(r.port.sent.size(), 2u);
    EXPECT_EQ(r.port.sent[1], WithCrc({0x01, 0x04, 0x11, 0x00, 0x00, 0x02}));
    r.Expire();  // the fence is not answered
    ASSERT_EQ(r.port.sent.size(), 3u);
    EXPECT_EQ(r.port.sent[2], ReadRequest(0x1100));
    EXPECT_TRUE(r.link.InDoubt());
    EXPECT_EQ(r.owner.faults.size(), 1u);
    r.Feed(ReadAnswer(0x1111));
    ASSERT_EQ(r.port.sent.size(), 4u);
    r.Expire();  // no answer, no retry: fails, owes one
    r.link.Send(BuildRead(1, 0x1101));
    r.Expire();  // given up again: no second fence
    EXPECT_EQ(r.port.sent.back(), ReadRequest(0x1101));
    EXPECT_EQ(r.link.Counts().fences, 1u);
}

// After a damaged answer and its retry, the damaged frame is not counted as the first try's
// answer: the silence is waited out before the next register.
TEST(Link, ADamagedAnswerIsNotTakenForAnOwedOne) {
    LinkRig r({100, 1});
    r.owner.onAnswer = [&] { r.link.Send(BuildRead(1, 0x1101)); };
    r.link.Send(BuildRead(1, 0x1100));
    Bytes damaged = ReadAnswer(0x1111);
    damaged[4] ^= 0x40;
    r.Feed(damaged);
    r.Expire();  // the quiet after the damage: sent again
    ASSERT_EQ(r.port.sent.size(), 2u);
    r.Feed(ReadAnswer(0x1111));
    EXPECT_EQ(r.port.sent.size(), 2u);
    r.Expire();
    EXPECT_EQ(r.port.sent.size(), 3u);
}

// Bytes while a request waits for the frame gap, with nothing asked and nothing owed: the
// drive is out of step with the tool.
TEST(Link, BytesWhileNothingIsAskedOrOwedAreOutOfStep) {
    LinkRig r({1000, 0, 20});
    r.owner.onAnswer = [&] { r.link.Send(BuildRead(1, 0x1101)); };
    r.link.Send(BuildRead(1, 0x1100));
    r.Feed(ReadAnswer(1));
    ASSERT_EQ(r.port.sent.size(), 1u);  // the gap: the next request waits 20 ms
    EXPECT_EQ(r.clock.DueInMs(), 20u);
    r.Wait(5);
    r.Feed(ReadAnswer(2));
    ASSERT_EQ(r.owner.faults.size(), 1u);
    EXPECT_EQ(r.owner.faults[0].failure, LinkFailure::kOutOfStep);
    EXPECT_EQ(r.port.sent.size(), 1u);
    EXPECT_FALSE(r.link.Busy());
}

// The gap is silence measured from the last byte either way; without it (the default) the
// next request goes at once, and the bytes that came in the same chunk after an answer came
// before it.
TEST(Link, TheFrameGap) {
    for (uint32_t gap : {0u, 2u}) {
        SCOPED_TRACE(gap);
        LinkRig r({1000, 0, gap});
        r.owner.onAnswer = [&] {
            if (r.owner.answers.size() < 2) r.link.Send(BuildRead(1, 0x1101));
        };
        r.link.Send(BuildRead(1, 0x1100));
        Bytes chunk = ReadAnswer(1);
        if (gap == 0) chunk.push_back(0x00);  // trailing noise, before the next request
        r.Feed(chunk);
        if (gap > 0) {
            EXPECT_EQ(r.port.sent.size(), 1u);
            EXPECT_EQ(r.clock.DueInMs(), 2u);
            r.Expire();
        }
        ASSERT_EQ(r.port.sent.size(), 2u);
        EXPECT_EQ(r.port.sentAt[1] - r.port.sentAt[0], gap * 1000u);
        r.Feed(ReadAnswer(2));
        EXPECT_EQ(r.owner.answers.size(), 2u);
        EXPECT_TRUE(r.owner.faults.empty());
    }
}

TEST(Link, AnAdaptersEchoIsExpectedAndDropped) {
    LinkRig r({1000, 1, 0, true});
    r.link.Send(BuildRead(1, 0x1100));
    Bytes echoed = ReadRequest(0x1100);
    const Bytes answer = ReadAnswer(0x64);
    echoed.insert(echoed.end(), answer.begin(), answer.end());
    r.Feed(echoed);
    ASSERT_EQ(r.owner.answers.size(), 1u);
    EXPECT_EQ(r.owner.answers[0], Pdu(answer));

    // No echo before the answer: damaged, and sent again.
    r.link.Send(BuildRead(1, 0x1101));
    r.Feed(answer);
    EXPECT_EQ(r.link.Counts().damagedBy[static_cast<size_t>(AnswerKind::kLineEcho)], 1u);
    r.Expire();
    EXPECT_EQ(r.port.sent.size(), 3u);
}

TEST(Link, ResetForgetsWhatWasOwedAndAPortLostEndsTheRequest) {
    LinkRig r({100, 2});
    r.link.Send(BuildRead(1, 0x1100));
    r.link.OnPortLost();
    ASSERT_EQ(r.owner.faults.size(), 1u);
    EXPECT_EQ(r.owner.faults[0].failure, LinkFailure::kPortLost);
    EXPECT_TRUE(r.link.Busy());  // the try is still owed an answer
    r.link.Reset();
    EXPECT_FALSE(r.link.Busy());
    EXPECT_FALSE(r.clock.Running());
    r.link.Send(BuildRead(1, 0x1101));  // after a reconnect: at once
    EXPECT_EQ(r.port.sent.size(), 2u);
}
