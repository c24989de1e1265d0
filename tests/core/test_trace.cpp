// The frame trace: one line for every frame the link sends or receives and for every silence
// it gives up on, saying what the link made of it. A pass over a line with one of each kind
// of trouble shows each kind once, in the order it happened.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "core/link.h"
#include "core/trace.h"
#include "fakes.h"

using namespace torvane;
using namespace torvane::testing;

namespace {

struct StringSink {
    std::string text;
    void Append(std::string_view line) { text += line; }
};

struct NullOwner : ILinkOwner {
    std::vector<LinkFault> faults;
    void OnAnswer(std::span<const uint8_t>) override {}
    void OnLinkFault(const LinkFault& fault) override { faults.push_back(fault); }
};

std::string Hex(const Bytes& bytes) {
    std::string out;
    char digits[4];
    for (uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, out.empty() ? "%02X" : " %02X", b);
        out += digits;
    }
    return out;
}

}  // namespace

TEST(Trace, EachKindOfTroubleShowsOnceWithItsBytes) {
    FakeClock clock;
    FakePort port{clock};
    CModbusLink link{port, clock};
    NullOwner owner;
    StringSink sink;
    CTraceWriter<StringSink> trace(sink, "serial", clock.now);
    link.Configure({100, 3});
    link.SetOwner(&owner);
    link.SetTrace(&trace);
    const auto feed = [&](const Bytes& b) { link.OnBytes(b); };
    const auto expire = [&] {
        ASSERT_TRUE(clock.due);
        clock.now = std::max(clock.now, *clock.due);
        link.OnTimer();
    };
    const auto answer = [](uint16_t v) {
        return WithCrc({0x01, 0x04, 0x02, static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
    };

    link.Send(BuildRead(1, 0x1100));
    clock.now += 2500;
    feed(answer(1));  // a clean answer
    // One register, four tries: a broken CRC (and the rest of the broken frame), two
    // registers for one, silence, then the answer. What the first three tries still owe is
    // given up after a silence.
    link.Send(BuildRead(1, 0x1101));
    Bytes crc = answer(2);
    crc.back() ^= 1;
    feed(crc);
    feed({0x00});
    expire();
    feed(WithCrc({0x01, 0x04, 0x04, 0x00, 0x01, 0x00, 0x02}));
    expire();
    expire();
    feed(answer(2));
    expire();
    // So a fence goes before the write; then the write's echo with another value, and the
    // first try's true echo after the retry's: late.
    link.Send(BuildWrite(1, 0x1102, 7));
    feed(WithCrc({0x01, 0x04, 0x04, 0x00, 0x02, 0x00, 0x03}));
    feed(WithCrc({0x01, 0x06, 0x11, 0x02, 0x00, 0x08}));
    expire();
    feed(WithCrc({0x01, 0x06, 0x11, 0x02, 0x00, 0x07}));
    feed(WithCrc({0x01, 0x06, 0x11, 0x02, 0x00, 0x07}));
    link.Send(BuildRead(1, 0x1105));
    feed(WithCrc({0x01, 0x84, 0x02}));  // refused
    link.Send(BuildRead(1, 0x1106));
    feed(WithCrc({0x01, 0x84, 0x0B}));  // a gateway's drive did not answer
    feed(answer(6));
    feed(answer(6));  // one answer too many: out of step
    ASSERT_EQ(owner.faults.size(), 2u);

    std::istringstream lines(sink.text);
    std::map<std::string, int> verdicts;
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);) {
        all.push_back(line);
        ++verdicts[line.substr(line.rfind("  ") + 2)];
    }
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all[0], "         0 TX serial " + Hex(ReadRequest(0x1100)) + "  request");
    EXPECT_EQ(all[1], "      2500 RX serial " + Hex(answer(1)) + "  answer");
    EXPECT_EQ(all[2].substr(0, 21) + all[2].substr(all[2].rfind("  ")),
              "      2500 TX serial   request");
    EXPECT_EQ(all[3], "      2500 RX serial " + Hex(crc) + "  damaged: CRC");
    for (const char* once :
         {"damaged: CRC", "dropped", "damaged: length", "damaged: echo", "late, dropped",
          "exception 02", "gateway: no answer, exception 0B", "owed answers given up", "fence",
          "fence answered, in step", "out of step"}) {
        EXPECT_EQ(verdicts[once], 1) << once << "\n" << sink.text;
    }
    EXPECT_EQ(verdicts["time-out"], 1) << sink.text;
    EXPECT_EQ(verdicts["request"] + verdicts["retry"] + verdicts["fence"],
              static_cast<int>(port.sent.size()));
    // A silence has no bytes and no direction.
    for (const std::string& line : all) {
        if (line.ends_with("time-out")) {
            EXPECT_EQ(line.substr(11, 10), "-- serial ") << line;
        }
    }
}
