// Modbus RTU frames: the CRC, the hexadecimal digits, request encoding, and the framing and
// check of every kind of answer, whichever way it is cut into chunks.
#include <gtest/gtest.h>

#include "core/rtu.h"
#include "fakes.h"

using namespace torvane;
using namespace torvane::testing;

TEST(ModbusCrc, KnownVectorsAndTheBitwiseCrc) {
    const uint8_t read0[] = {0x01, 0x04, 0x00, 0x00, 0x00, 0x01};
    EXPECT_EQ(ModbusCrc16(read0, 6), 0x31CA);
    const char* digits = "123456789";
    EXPECT_EQ(ModbusCrc16(reinterpret_cast<const uint8_t*>(digits), 9), 0x374B);
    EXPECT_EQ(ModbusCrc16(read0, 0), 0xFFFF);
    // Every byte value through both the table form and a plain bit loop.
    for (int b = 0; b < 256; ++b) {
        uint16_t crc = 0xFFFF ^ b;
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
        const uint8_t byte = static_cast<uint8_t>(b);
        const uint16_t swapped = static_cast<uint16_t>((crc & 0xFF) << 8 | crc >> 8);
        ASSERT_EQ(ModbusCrc16(&byte, 1), swapped) << "byte " << b;
    }
}

TEST(HexDigits, ConversionTable) {
    struct Case {
        char c;
        uint8_t value;
    } cases[] = {{'0', 0},   {'9', 9},   {'a', 10},  {'A', 10},  {'f', 15},  {'F', 15},
                 {'G', 255}, {':', 255}, {'/', 255}, {' ', 255}, {',', 255}, {'\r', 255}};
    for (const Case& c : cases) EXPECT_EQ(HexDigitValue(c.c), c.value) << "'" << c.c << "'";
    EXPECT_EQ(NibbleToHexDigit(0x3C), 'C');
    EXPECT_EQ(NibbleToHexDigit(0x05), '5');
    for (int n = 0; n < 16; ++n) EXPECT_EQ(HexDigitValue(NibbleToHexDigit(n)), n);
}

TEST(Requests, AreEightBytesWithTheirCrc) {
    const RequestFrame read = EncodeRtu(BuildRead(1, 0x0000));
    EXPECT_EQ(Bytes(read.begin(), read.end()),
              (Bytes{0x01, 0x04, 0x00, 0x00, 0x00, 0x01, 0x31, 0xCA}));
    const RequestFrame block = EncodeRtu(BuildRead(5, 0x1100, 10));
    EXPECT_EQ(Bytes(block.begin(), block.end()), WithCrc({0x05, 0x04, 0x11, 0x00, 0x00, 0x0A}));
    const RequestFrame write = EncodeRtu(BuildWrite(1, 0x1101, 0xFFF6));
    EXPECT_EQ(Bytes(write.begin(), write.end()), WithCrc({0x01, 0x06, 0x11, 0x01, 0xFF, 0xF6}));
}

TEST(Requests, ABlockWriteCarriesItsByteCountAndValues) {
    const uint16_t values[] = {0x0001, 0xFFF6, 0x1234};
    const RequestFrame f = EncodeRtu(BuildWriteBlock(7, 0x1100, values));
    EXPECT_EQ(Bytes(f.begin(), f.end()), WithCrc({0x07, 0x10, 0x11, 0x00, 0x00, 0x03, 0x06, 0x00,
                                                  0x01, 0xFF, 0xF6, 0x12, 0x34}));
    // The longest fills an RTU frame's 256 bytes but one.
    const std::vector<uint16_t> most(kMaxWriteCount, 0xABCD);
    EXPECT_EQ(EncodeRtu(BuildWriteBlock(1, 0, most)).size(), 255u);
}

// A request handed on (as the link keeps the one waiting and the one on the wire) carries
// its block values with it, over whatever the slot held before; requests are equal by what
// they would send.
TEST(Requests, AHandedOnRequestSendsWhatItsOriginalSends) {
    const uint16_t values[] = {0x0001, 0xFFF6, 0x1234};
    const Request block = BuildWriteBlock(7, 0x1100, values);
    Request slot = BuildWriteBlock(7, 0x1100, std::vector<uint16_t>(kMaxWriteCount, 0xABCD));
    slot = BuildRead(7, 0x1100, 3);
    EXPECT_EQ(slot, BuildRead(7, 0x1100, 3));
    slot = block;
    const Request copied(slot);
    for (const Request& r : {slot, copied}) {
        EXPECT_EQ(r, block);
        const RequestFrame a = EncodeRtu(r), b = EncodeRtu(block);
        EXPECT_EQ(Bytes(a.begin(), a.end()), Bytes(b.begin(), b.end()));
    }
    const uint16_t other[] = {0x0001, 0xFFF6, 0x1235};
    EXPECT_NE(slot, BuildWriteBlock(7, 0x1100, other));
    EXPECT_NE(BuildRead(7, 0x1100, 3), BuildWrite(7, 0x1100, 3));
}

namespace {

struct Framed {
    CAnswerAssembler::Status status;
    AnswerKind kind;
    Bytes frame;
};

// Feeds the bytes in the given pieces and checks the framed answer, if any.
Framed Assemble(const Request& r, const Bytes& bytes, unsigned cuts, bool echo = false) {
    CAnswerAssembler a;
    a.Expect(r, echo);
    size_t start = 0;
    for (size_t i = 1; i <= bytes.size(); ++i) {
        // A cut after each byte whose bit is set; none past the 32nd byte.
        if (i != bytes.size() && !(i <= 32 && (cuts >> (i - 1) & 1))) continue;
        const std::span<const uint8_t> piece(bytes.data() + start, i - start);
        const CAnswerAssembler::Step step = a.Feed(piece);
        if (step.status == CAnswerAssembler::Status::kUnframeable)
            return {step.status, step.kind, {}};
        if (step.status == CAnswerAssembler::Status::kFramed) {
            const Bytes frame(a.Frame().begin(), a.Frame().end());
            return {step.status, CheckRtuAnswer(r, frame).kind, frame};
        }
        start = i;
    }
    return {CAnswerAssembler::Status::kNeedMore, AnswerKind::kOk, {}};
}

}  // namespace

// Each answer in every way it can be cut into chunks: framed by its expected length, the
// bytes after it left to the caller, and checked in the order CRC, unit, exception, length,
// echo.
TEST(Answers, FramedByLengthAndCheckedInOrder) {
    const Request read = BuildRead(1, 0x1100);
    const Request block = BuildRead(1, 0x1100, 3);
    const Request write = BuildWrite(1, 0x1101, 0x0064);
    const uint16_t values[] = {7, 8, 9};
    const Request blockWrite = BuildWriteBlock(1, 0x1100, values);
    auto bad = [](Bytes a, size_t at) {
        a[at] ^= 0x01;
        return a;
    };
    const Bytes goodRead = WithCrc({0x01, 0x04, 0x02, 0x00, 0x64});
    const struct {
        const char* name;
        Request request;
        Bytes bytes;
        CAnswerAssembler::Status status;
        AnswerKind kind;
    } cases[] = {
        {"read", read, goodRead, CAnswerAssembler::Status::kFramed, AnswerKind::kOk},
        {"block", block, WithCrc({0x01, 0x04, 0x06, 0, 1, 0, 2, 0, 3}),
         CAnswerAssembler::Status::kFramed, AnswerKind::kOk},
        {"write echo", write, WithCrc({0x01, 0x06, 0x11, 0x01, 0x00, 0x64}),
         CAnswerAssembler::Status::kFramed, AnswerKind::kOk},
        {"exception", read, WithCrc({0x01, 0x84, 0x02}), CAnswerAssembler::Status::kFramed,
         AnswerKind::kException},
        {"crc", read, bad(goodRead, 6), CAnswerAssembler::Status::kFramed, AnswerKind::kCrc},
        {"unit", read, WithCrc({0x02, 0x04, 0x02, 0x00, 0x64}), CAnswerAssembler::Status::kFramed,
         AnswerKind::kUnit},
        {"byte count", read, WithCrc({0x01, 0x04, 0x03, 0x00, 0x64}),
         CAnswerAssembler::Status::kFramed, AnswerKind::kLength},
        {"echo", write, WithCrc({0x01, 0x06, 0x11, 0x01, 0x00, 0x65}),
         CAnswerAssembler::Status::kFramed, AnswerKind::kEcho},
        {"block write echo", blockWrite, WithCrc({0x01, 0x10, 0x11, 0x00, 0x00, 0x03}),
         CAnswerAssembler::Status::kFramed, AnswerKind::kOk},
        {"block write echo, another address", blockWrite,
         WithCrc({0x01, 0x10, 0x11, 0x01, 0x00, 0x03}), CAnswerAssembler::Status::kFramed,
         AnswerKind::kEcho},
        {"block write echo, another quantity", blockWrite,
         WithCrc({0x01, 0x10, 0x11, 0x00, 0x00, 0x02}), CAnswerAssembler::Status::kFramed,
         AnswerKind::kEcho},
        {"block write refused", blockWrite, WithCrc({0x01, 0x90, 0x01}),
         CAnswerAssembler::Status::kFramed, AnswerKind::kException},
        {"a single write's echo for a block write", blockWrite,
         WithCrc({0x01, 0x06, 0x11, 0x00, 0x00, 0x03}), CAnswerAssembler::Status::kUnframeable,
         AnswerKind::kFunction},
        {"function", read, WithCrc({0x01, 0x03, 0x02, 0x00, 0x64}),
         CAnswerAssembler::Status::kUnframeable, AnswerKind::kFunction},
    };
    for (const auto& c : cases) {
        for (unsigned cuts = 0; cuts < 64; ++cuts) {
            SCOPED_TRACE(std::string(c.name) + " cuts " + std::to_string(cuts));
            const Framed f = Assemble(c.request, c.bytes, cuts);
            ASSERT_EQ(f.status, c.status);
            ASSERT_EQ(f.kind, c.kind);
            if (f.status == CAnswerAssembler::Status::kFramed) {
                ASSERT_EQ(f.frame, c.bytes);
            }
        }
    }
}

TEST(Answers, AnEchoedRequestComesFirstOrTheAnswerIsDamaged) {
    const Request read = BuildRead(1, 0x1100);
    const RequestFrame request = EncodeRtu(read);
    const Bytes answer = WithCrc({0x01, 0x04, 0x02, 0x00, 0x64});
    Bytes echoed(request.begin(), request.end());
    echoed.insert(echoed.end(), answer.begin(), answer.end());
    for (unsigned cuts : {0u, 0x55u, 0x1FFFu}) {
        const Framed f = Assemble(read, echoed, cuts, true);
        EXPECT_EQ(f.status, CAnswerAssembler::Status::kFramed);
        EXPECT_EQ(f.frame, answer);
    }
    EXPECT_EQ(Assemble(read, answer, 0, true).kind, AnswerKind::kLineEcho);  // echo missing
    Bytes wrong = echoed;
    wrong[3] ^= 0x10;
    EXPECT_EQ(Assemble(read, wrong, 0, true).kind, AnswerKind::kLineEcho);
    // A block write's echo is the whole long request, values and all.
    const std::vector<uint16_t> values(40, 0x5A5A);
    const Request block = BuildWriteBlock(1, 0x1100, values);
    const RequestFrame longRequest = EncodeRtu(block);
    const Bytes blockAnswer = WithCrc({0x01, 0x10, 0x11, 0x00, 0x00, 40});
    Bytes blockEchoed(longRequest.begin(), longRequest.end());
    blockEchoed.insert(blockEchoed.end(), blockAnswer.begin(), blockAnswer.end());
    EXPECT_EQ(Assemble(block, blockEchoed, 0x2AAAAAAA, true).frame, blockAnswer);
    blockEchoed[60] ^= 0x01;
    EXPECT_EQ(Assemble(block, blockEchoed, 0, true).kind, AnswerKind::kLineEcho);
}

TEST(Answers, TheBytesAfterAFramedAnswerAreTheCallers) {
    CAnswerAssembler a;
    a.Expect(BuildRead(1, 0x1100), false);
    Bytes bytes = WithCrc({0x01, 0x04, 0x02, 0x00, 0x64});
    bytes.insert(bytes.end(), {0xAA, 0xBB});
    const CAnswerAssembler::Step step = a.Feed(bytes);
    EXPECT_EQ(step.status, CAnswerAssembler::Status::kFramed);
    EXPECT_EQ(step.consumed, 7u);
}
