// Modbus TCP, for drives behind an Ethernet gateway: the request's header, the framing of an
// answer by its length whichever way it is cut, its check, and whole passes where the
// transaction id tells an answer to an earlier request from the one awaited.
#include <gtest/gtest.h>

#include "core/mbap.h"
#include "fakes.h"

using namespace torvane;
using namespace torvane::testing;

TEST(Mbap, RequestsCarryTheirTransactionAndNoCrc) {
    const MbapFrame read = EncodeMbap(BuildRead(1, 0x1100), 0x0102);
    EXPECT_EQ(Bytes(read.begin(), read.end()),
              (Bytes{0x01, 0x02, 0, 0, 0, 6, 0x01, 0x04, 0x11, 0x00, 0x00, 0x01}));
    const MbapFrame write = EncodeMbap(BuildWrite(7, 0x1101, 0xFFF6), 0xFFFF);
    EXPECT_EQ(Bytes(write.begin(), write.end()),
              (Bytes{0xFF, 0xFF, 0, 0, 0, 6, 0x07, 0x06, 0x11, 0x01, 0xFF, 0xF6}));
    const uint16_t values[] = {0x0102, 0x0304};
    const MbapFrame block = EncodeMbap(BuildWriteBlock(1, 0x1100, values), 0x0005);
    EXPECT_EQ(Bytes(block.begin(), block.end()), (Bytes{0x00, 0x05, 0, 0, 0, 11, 0x01, 0x10, 0x11,
                                                        0x00, 0x00, 0x02, 0x04, 1, 2, 3, 4}));
}

TEST(Mbap, AnswersFramedByTheirLengthAndChecked) {
    const Request read = BuildRead(1, 0x1100, 2);
    const Bytes good = {0x00, 0x05, 0, 0, 0, 7, 0x01, 0x04, 0x04, 0x00, 0x64, 0x00, 0x65};
    auto with = [&](size_t at, uint8_t v) {
        Bytes b = good;
        b[at] = v;
        return b;
    };
    const struct {
        const char* name;
        Bytes bytes;
        AnswerKind kind;
    } cases[] = {
        {"good", good, AnswerKind::kOk},
        {"an earlier transaction", with(1, 0x04), AnswerKind::kStale},
        {"another unit", with(6, 0x02), AnswerKind::kUnit},
        {"byte count", with(8, 0x02), AnswerKind::kLength},
        {"exception", {0x00, 0x05, 0, 0, 0, 3, 0x01, 0x84, 0x02}, AnswerKind::kException},
    };
    for (const auto& c : cases) {
        // Whole in one chunk, with bytes of something else behind it: the frame alone is taken.
        {
            SCOPED_TRACE(std::string(c.name) + " in one chunk");
            Bytes chunk = c.bytes;
            chunk.insert(chunk.end(), {0x00, 0x06, 0, 0});
            CMbapAssembler a;
            a.Expect();
            const auto step = a.Feed(chunk);
            ASSERT_EQ(step.status, CAnswerAssembler::Status::kFramed);
            EXPECT_EQ(step.consumed, c.bytes.size());
            EXPECT_EQ(Bytes(a.Frame().begin(), a.Frame().end()), c.bytes);
            EXPECT_EQ(CheckMbapAnswer(read, 5, 5, a.Frame()).kind, c.kind);
        }
        for (size_t cut = 1; cut < c.bytes.size(); ++cut) {
            SCOPED_TRACE(std::string(c.name) + " cut at " + std::to_string(cut));
            CMbapAssembler a;
            a.Expect();
            auto step = a.Feed({c.bytes.data(), cut});
            if (step.status == CAnswerAssembler::Status::kNeedMore)
                step = a.Feed({c.bytes.data() + cut, c.bytes.size() - cut});
            ASSERT_EQ(step.status, CAnswerAssembler::Status::kFramed);
            EXPECT_EQ(CheckMbapAnswer(read, 5, 5, a.Frame()).kind, c.kind);
        }
    }
    // A transaction id of any try of the request is its own; the ids wrap.
    EXPECT_EQ(CheckMbapAnswer(read, 0xFFFF, 0x0001, with(1, 0x00)).kind, AnswerKind::kOk);
    CMbapAssembler a;
    a.Expect();
    EXPECT_EQ(a.Feed(with(2, 1)).status, CAnswerAssembler::Status::kUnframeable);  // protocol 1
    // A length too short for a function and a byte, the header whole and its frame not yet.
    Bytes shortLength = good;
    shortLength[5] = 2;
    a.Expect();
    const auto refused = a.Feed(shortLength);
    EXPECT_EQ(refused.status, CAnswerAssembler::Status::kUnframeable);
    EXPECT_EQ(refused.consumed, kMbapHeaderBytes);
    a.Expect();
    const auto partial = a.Feed({good.data(), good.size() - 1});
    EXPECT_EQ(partial.status, CAnswerAssembler::Status::kNeedMore);
    EXPECT_EQ(partial.consumed, good.size() - 1);
    EXPECT_EQ(a.Feed({good.data() + good.size() - 1, 1}).status, CAnswerAssembler::Status::kFramed);
    EXPECT_EQ(Bytes(a.Frame().begin(), a.Frame().end()), good);
}

// The same passes over Modbus TCP: the saved bytes are a serial pass's, and an answer to an
// earlier try or request is told apart by its transaction id.
TEST(Mbap, WholePassesAndLateAnswers) {
    std::string text;
    for (uint16_t a = 0x1100; a < 0x1108; ++a) text += Line(a, "0000");
    std::string saved[2];
    for (int tcp = 0; tcp < 2; ++tcp) {
        Rig rig;
        rig.link.Configure(
            {kDefaultAnswerTimeoutMs, 0, 0, false, tcp ? Framing::kModbusTcp : Framing::kRtu});
        rig.Open(text);
        FakeDrive drive;
        drive.modbusTcp = tcp == 1;
        for (uint16_t a = 0x1100; a < 0x1108; ++a) drive.registers[a] = a;
        rig.Read();
        rig.Run(drive);
        ASSERT_EQ(rig.Result().end, PassEnd::kCompleted);
        saved[tcp] = rig.Saved();
        if (tcp) {
            EXPECT_EQ(rig.port.sent[0].size(), kMbapRequestBytes);
        }
    }
    EXPECT_EQ(saved[1], saved[0]);

    // Late answers with retries, every pass exact or failing cleanly.
    for (uint64_t latency : {50, 150, 250}) {
        for (int retries : {0, 3}) {
            SCOPED_TRACE(::testing::Message() << latency << " ms, retries " << retries);
            Rig rig;
            rig.link.Configure({100, retries, 0, false, Framing::kModbusTcp});
            rig.Open(text);
            FakeDrive drive;
            drive.modbusTcp = true;
            for (uint16_t a = 0x1100; a < 0x1108; ++a) drive.registers[a] = a;
            rig.Read();
            rig.Run(drive, {}, latency);
            if (rig.Result().end == PassEnd::kCompleted) {
                EXPECT_EQ(rig.Saved(), saved[0]);
            } else {
                EXPECT_EQ(rig.Result().end, PassEnd::kFailed);
                EXPECT_EQ(rig.Saved(), text);
            }
        }
    }
}
