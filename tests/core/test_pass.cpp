// Whole read and write passes through the real link and a fake drive: requests, saved lines,
// labels, the ends of a pass, and every way an answer can go wrong.
#include <gtest/gtest.h>

#include <cstring>

#include "catalogue/catalogue.h"
#include "fakes.h"

using namespace torvane;
using namespace torvane::testing;

namespace {

const std::vector<Reason> kComplete = kCompleted;

std::string Label(DriveModel model, int k) { return std::string(CatalogueLabel(model, k)); }

std::string LargeFile(int lines, uint16_t first = 0x1100) {
    std::string text;
    for (int i = 0; i < lines; ++i) text += Line(static_cast<uint16_t>(first + i), "0000");
    return text;
}

}  // namespace

TEST(ReadPass, SmallModelFileEndToEnd) {
    Rig rig;
    rig.Open(Line(0xD0FF, "0000") + Line(0xD100, "0000") + Line(0xD101, "0000"));
    FakeDrive drive;
    drive.registers = {{0xD0FF, 100}, {0xD100, 0xFFFF}, {0xD101, 12345}};
    rig.Read();
    rig.Run(drive);

    ASSERT_EQ(rig.port.sent.size(), 3u);
    EXPECT_EQ(rig.port.sent[0], ReadRequest(0xD0FF));
    EXPECT_EQ(rig.port.sent[2], ReadRequest(0xD101));
    const DriveModel small = DriveModel::kSmall;
    const std::string expected = "ID:01,Addr:D0FF,Data:0100" + Label(small, 0) + "\r\n" +
                                 "ID:01,Addr:D100,Data:65535" + Label(small, 1) + "\r\n" +
                                 "ID:01,Addr:D101,Data:12345" + Label(small, 2) + "\r\n";
    EXPECT_EQ(rig.Saved(), expected);
    EXPECT_EQ(rig.Reasons(), kComplete);
    EXPECT_EQ(rig.events.models, std::vector<std::string>{"QX1"});
    EXPECT_EQ(rig.Result().end, PassEnd::kCompleted);
    EXPECT_EQ(rig.port.discards, 3);  // the input thrown away before every request
    EXPECT_FALSE(rig.clock.Running());
}

TEST(ReadPass, ValueRendering) {
    struct Case {
        uint16_t address;
        uint16_t value;
        const char* text;
    } cases[] = {
        {0x1101, 0x0000, "0000"},   {0x1101, 0x270F, "9999"},   {0x1101, 0x2710, "10000"},
        {0xD100, 0xFFFF, "65535"},  {0x1101, 0xFFF6, "-0010"},  {0x1100, 0xFFF6, "65526"},
        {0x1101, 0x8000, "-32768"}, {0x1101, 0xD8F0, "-10000"}, {0x1709, 0x0A0B, "0A0B"},
        {0x1A4B, 0xFFFF, "FFFF"},   {0x1A53, 0x00AB, "00AB"},   {0x1A4A, 0x00AB, "0171"},
        {0x1A54, 0x00AB, "0171"},   {0x1C27, 0x8000, "32768"},  {0x1B33, 0x8000, "-32768"},
        {0x1B34, 0x8000, "32768"},  {0x133C, 0xEA60, "60000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Rig rig;
        rig.Open(Line(c.address, "0000"));
        FakeDrive drive;
        drive.registers[c.address] = c.value;
        rig.Read();
        rig.Run(drive);
        char prefix[40];
        std::snprintf(prefix, sizeof prefix, "ID:01,Addr:%04X,Data:%s,", c.address, c.text);
        EXPECT_EQ(rig.Saved().substr(0, std::strlen(prefix)), prefix);
    }
}

// Before a line names the model, the model the file's length suggests renders the values.
TEST(ReadPass, TheModelOfTheLengthUntilALineNamesOne) {
    for (bool large : {false, true}) {
        std::string text = Line(0x0100, "0000");
        if (large) text += std::string(24576, '\n');
        Rig rig;
        rig.Open(text);
        FakeDrive drive;
        drive.registers[0x0100] = 0xFFF6;
        rig.Read();
        rig.Run(drive);
        EXPECT_EQ(rig.Saved().substr(0, 26),
                  large ? "ID:01,Addr:0100,Data:-0010" : "ID:01,Addr:0100,Data:65526");
        EXPECT_TRUE(rig.events.models.empty());
    }
}

// A read ends at the second line after register 0x1C29: the line after it is still read. A
// file that has parameter lines beyond that would lose them, so it is refused before
// anything is sent, naming the line the pass would end at; the write of the same file,
// which has no such end, goes through.
TEST(ReadPass, EndsOneLineAfterTheLastRegisterAndNeverCutsAFileShort) {
    {
        Rig rig;
        rig.Open(LargeFile(5, 0x1C20) + Line(0x1C29, "0000") + Line(0x1C2A, "0000"));
        FakeDrive drive;
        rig.Read();
        rig.Run(drive);
        ASSERT_EQ(rig.port.sent.size(), 7u);
        EXPECT_EQ(rig.port.sent.back(), ReadRequest(0x1C2A));
        EXPECT_NE(rig.Saved().find("Addr:1C2A"), std::string::npos);
        EXPECT_EQ(rig.Reasons(), kComplete);
    }
    // 0x1C29 first, the rest of a whole file after it (it was once cut to two lines).
    std::string reordered = Line(0x1C29, "0000");
    for (uint16_t a : FactsOf(DriveModel::kLarge).addresses)
        if (a != 0x1C29) reordered += Line(a, "0000");
    const struct {
        std::string text;
        Reason reason;
    } cases[] = {
        {LargeFile(5, 0x1C20) + Line(0x1C29, "0000") + Line(0x1C2A, "0000") + Line(0x1C2B, "0000"),
         CheckLine(8)},
        {reordered, CheckLine(3)},
    };
    for (const auto& c : cases) {
        for (PassKind kind : {PassKind::kRead, PassKind::kCompare}) {
            Rig rig;
            rig.Open(c.text);
            rig.Start(kind);
            EXPECT_EQ(rig.Reasons(), std::vector<Reason>{c.reason});
            EXPECT_EQ(rig.Result().end, PassEnd::kRefused);
            EXPECT_TRUE(rig.port.sent.empty());
            EXPECT_EQ(rig.Saved(), c.text);
        }
        Rig rig;
        rig.Open(c.text);
        FakeDrive drive;
        rig.Write();
        rig.Run(drive);
        EXPECT_EQ(rig.Reasons(), kComplete);
        EXPECT_EQ(drive.writes.size(), rig.file->Lines().size() - 1);
    }
}

TEST(ReadPass, ProgressIsSetUpOnDetectionAndCappedAtRangePlusOne) {
    Rig rig;
    rig.Open(LargeFile(600));
    FakeDrive drive;
    rig.Read();
    EXPECT_EQ(rig.events.setups, std::vector<int32_t>{544});
    rig.Run(drive);
    EXPECT_EQ(rig.port.sent.size(), 600u);
    EXPECT_EQ(rig.events.steps, 545);
}

TEST(ReadPass, AnswerSplitEveryPossibleWayGivesTheSameFile) {
    FakeDrive drive;
    drive.registers = {{0x1100, 0x1234}, {0x1101, 0xFFF6}};
    const std::string file = Line(0x1100, "0000") + Line(0x1101, "0000");
    std::string reference;
    for (unsigned cuts = 0; cuts < 64; ++cuts) {  // a cut or not after each of the 6 inner bytes
        Rig rig;
        rig.Open(file);
        rig.Read();
        for (size_t answered = 0; !rig.Ended();) {
            if (answered == rig.port.sent.size()) {  // the quiet window after the last answer
                rig.Expire();
                continue;
            }
            const Bytes a = drive.Answer(rig.port.sent[answered++]);
            size_t start = 0;
            for (size_t i = 1; i <= a.size(); ++i) {
                if (i == a.size() || (cuts >> (i - 1) & 1)) {
                    rig.link.OnBytes({a.data() + start, i - start});
                    start = i;
                }
            }
        }
        ASSERT_EQ(rig.Reasons(), kComplete) << cuts;
        if (cuts == 0) reference = rig.Saved();
        ASSERT_EQ(rig.Saved(), reference) << cuts;
    }
    EXPECT_NE(reference.find("Data:4660,"), std::string::npos);
}

TEST(WritePass, SendsEveryLineAndSavesNothing) {
    Rig rig;
    rig.Open(Line(0x1101, "-0010") + Line(0x1102, "0100") + Line(0x1709, "0A1F"));
    FakeDrive drive;
    rig.Write();
    rig.Run(drive, {3, 5});  // every echo split in two
    using W = std::pair<uint16_t, uint16_t>;
    EXPECT_EQ(drive.writes, (std::vector<W>{{0x1101, 0xFFF6}, {0x1102, 100}, {0x1709, 0x0A1F}}));
    EXPECT_EQ(rig.Reasons(), kComplete);
    EXPECT_TRUE(rig.files.saves.empty());
    EXPECT_EQ(rig.Result().end, PassEnd::kCompleted);
    EXPECT_EQ(rig.events.models, std::vector<std::string>{"QX8"});
}

TEST(WritePass, RangeReportAndCheckErrorOnce) {
    Rig rig;
    // DRV00 (0x10FF) is 1..99, DRV06 (0x1105) 0..5.
    rig.Open(Line(0x10FF, "0100") + Line(0x1105, "0009") + Line(0x1105, "0003"));
    FakeDrive drive;
    rig.Write();
    rig.Run(drive);
    EXPECT_EQ(drive.writes[0].second, 99);
    EXPECT_EQ(drive.writes[1].second, 5);
    EXPECT_EQ(drive.writes[2].second, 3);
    const std::string report = "ADDR:10FF\tDATA:0100\tMAX:99\r\nADDR:1105\tDATA:0009\tMAX:5\r\n";
    EXPECT_EQ(rig.Result().rangeReport, report);
    EXPECT_EQ(rig.events.rangeReport, report);
    EXPECT_EQ(rig.events.firstClamps, 1);
}

// Every line the pass would send is encoded before the first goes out: a bad one anywhere
// sends nothing, and the pass is refused as a header row is, with OPEN offered again.
TEST(WritePass, ABadLineAnywhereSendsNothing) {
    struct Case {
        const char* bad;
        Reason reason;  // the bad line is the file's third
    } cases[] = {
        {"ID:01,Addr:1101,Data:01a0,x\r\n", DataRefused(ReasonCode::kDataNumber, 3, 0x1101)},
        {"ID:01,Addr:1101,Data:123456,x\r\n", DataRefused(ReasonCode::kDataNumber, 3, 0x1101)},
        {"ID:01,Addr:1101,Data:-123456,x\r\n", DataRefused(ReasonCode::kDataNumber, 3, 0x1101)},
        {"ID:01,Addr:1101,Data:-100000,x\r\n", DataRefused(ReasonCode::kDataNumber, 3, 0x1101)},
        // small file: negative refused
        {"ID:01,Addr:D101,Data:-0001,x\r\n", DataRefused(ReasonCode::kDataNegative, 3, 0xD101)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bad);
        Rig rig;
        const bool small = c.bad[11] == 'D';
        const std::string good = small ? Line(0xD100, "0001") : Line(0x1100, "0001");
        rig.Open(good + good + c.bad + good);
        rig.Write();
        EXPECT_TRUE(rig.port.sent.empty());
        EXPECT_EQ(rig.Reasons(), std::vector<Reason>{c.reason});
        EXPECT_EQ(rig.Result().end, PassEnd::kRefused);
        EXPECT_TRUE(OpenComesBack(rig.Result().end));
        EXPECT_EQ(rig.events.rangeReport, "");
    }
}

// "-0000" is 0 and is written as "0000" would be, also at a register whose range goes
// beyond 32767 (where it was once written as that register's maximum).
TEST(WritePass, MinusZeroIsZero) {
    for (uint16_t address : {0x133C, 0x1556, 0x1101}) {
        SCOPED_TRACE(address);
        uint16_t sent[2];
        std::string report[2];
        for (int minus = 0; minus < 2; ++minus) {
            Rig rig;
            rig.Open(Line(address, minus ? "-0000" : "0000"));
            FakeDrive drive;
            rig.Write();
            rig.Run(drive);
            ASSERT_EQ(drive.writes.size(), 1u);
            sent[minus] = drive.writes[0].second;
            report[minus] = rig.Result().rangeReport;
        }
        EXPECT_EQ(sent[1], sent[0]);
        EXPECT_LT(sent[1], 100);
        if (!report[0].empty()) {
            EXPECT_EQ(report[1].substr(report[1].find("\tMIN")),
                      report[0].substr(report[0].find("\tMIN")));
        }
    }
}

TEST(WritePass, TheBlankLineThatEndsThePassIsNeitherEncodedNorReported) {
    Rig rig;
    // DRV00 allows 1..99; the blank last line has no Data at all and would be refused.
    rig.Open(Line(0x1101, "0001") + Line(0x10FF, "0050"));
    FakeDrive drive;
    rig.Write();
    rig.Run(drive);
    EXPECT_EQ(drive.writes.size(), 2u);
    EXPECT_EQ(rig.Reasons(), kComplete);
    EXPECT_EQ(rig.Result().rangeReport, "");
}

class FaultyAnswer : public ::testing::TestWithParam<bool> {};

TEST_P(FaultyAnswer, EndsThePassSendsNothingMoreAndSavesNothing) {
    const bool read = GetParam();
    const struct {
        const char* name;
        std::function<Bytes(const Bytes&, Bytes)> tamper;
        Reason reason;  // the second request's answer is the faulty one
        PassEnd end;
    } cases[] = {
        {"bad crc",
         [](const Bytes&, Bytes a) {
             a.back() ^= 1;
             return a;
         },
         Damaged(0x1101, AnswerKind::kCrc), PassEnd::kFailed},
        {"wrong unit",
         [](const Bytes&, Bytes a) {
             a[0] = 2;
             return WithCrc(Bytes(a.begin(), a.end() - 2));
         },
         Damaged(0x1101, AnswerKind::kUnit), PassEnd::kFailed},
        {"wrong function",
         [](const Bytes&, Bytes a) {
             a[1] = 0x03;
             return a;
         },
         Damaged(0x1101, AnswerKind::kFunction), PassEnd::kFailed},
        {"exception",
         [](const Bytes& r, Bytes) {
             return WithCrc({0x01, static_cast<uint8_t>(r[1] | 0x80), 0x02});
         },
         Refused(0x1101, 2), PassEnd::kStopped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        const std::string original =
            Line(0x1100, "0001") + Line(0x1101, "0002") + Line(0x1102, "0003");
        rig.Open(original);
        FakeDrive drive;
        int n = 0;
        drive.tamper = [&](const Bytes& r, Bytes a) { return ++n == 2 ? c.tamper(r, a) : a; };
        read ? rig.Read() : rig.Write();
        rig.Run(drive);
        EXPECT_EQ(rig.port.sent.size(), 2u);
        EXPECT_EQ(rig.Reasons(), std::vector<Reason>{c.reason});
        EXPECT_TRUE(rig.files.saves.empty());
        EXPECT_EQ(rig.Saved(), original);
        EXPECT_EQ(rig.Result().end, c.end);
        if (c.end == PassEnd::kStopped) {
            ASSERT_TRUE(rig.Result().exception);
            EXPECT_EQ(rig.Result().exception->address, 0x1101);
            EXPECT_EQ(rig.Result().exception->code, 2);
        }
        // Late bytes are dropped, not taken as an answer.
        rig.Feed(drive.Answer(rig.port.sent.back()));
        EXPECT_EQ(rig.port.sent.size(), 2u);
        EXPECT_EQ(rig.events.results.size(), 1u);
    }
}

TEST_P(FaultyAnswer, WrongEchoOrByteCountIsRefused) {
    const bool read = GetParam();
    Rig rig;
    rig.Open(Line(0x1100, "0001") + Line(0x1101, "0002"));
    FakeDrive drive;
    drive.tamper = [&](const Bytes&, Bytes a) {
        a[read ? 2 : 5] ^= 0x01;  // byte count 3, or an echoed value one off
        return WithCrc(Bytes(a.begin(), a.end() - 2));
    };
    read ? rig.Read() : rig.Write();
    rig.Run(drive);
    EXPECT_EQ(rig.Reasons(),
              std::vector<Reason>{Damaged(0x1100, read ? AnswerKind::kLength : AnswerKind::kEcho)});
    EXPECT_EQ(rig.port.sent.size(), 1u);
}

TEST_P(FaultyAnswer, TimeOutEndsThePass) {
    const bool read = GetParam();
    Rig rig;
    rig.link.Configure({250});
    rig.Open(Line(0x1100, "0001") + Line(0x1101, "0002"));
    read ? rig.Read() : rig.Write();
    EXPECT_EQ(rig.clock.DueInMs(), 250u);
    rig.Feed({0x01, rig.port.sent.back()[1]});  // half an answer does not stop the clock
    EXPECT_EQ(rig.clock.DueInMs(), 250u);
    rig.Expire();
    EXPECT_EQ(rig.Reasons(), std::vector<Reason>{NoAnswer(0x1100)});
    EXPECT_EQ(rig.Result().end, PassEnd::kFailed);
    EXPECT_TRUE(rig.files.saves.empty());
    rig.Expire();  // a stale expiry after the end does nothing
    EXPECT_EQ(rig.events.results.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(ReadAndWrite, FaultyAnswer, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "Read" : "Write"; });

TEST(Answers, StrayBytesAreDroppedAndNeverShiftLaterAnswers) {
    Rig rig;
    rig.Open(Line(0x1100, "0001") + Line(0x1101, "0002") + Line(0x1102, "0003"));
    FakeDrive drive;
    drive.registers = {{0x1100, 1}, {0x1101, 2}, {0x1102, 3}};
    const Bytes noise = {0x01, 0x04, 0x02, 0x99};
    rig.Feed(noise);  // before any request
    rig.Read();
    for (size_t answered = 0; !rig.Ended();) {
        if (answered == rig.port.sent.size()) {  // the quiet window after the last answer
            rig.Expire();
            continue;
        }
        Bytes a = drive.Answer(rig.port.sent[answered++]);
        a.insert(a.end(), noise.begin(), noise.end());  // trailing bytes in the same chunk
        rig.Feed(a);
    }
    EXPECT_EQ(rig.Reasons(), kComplete);
    EXPECT_NE(rig.Saved().find("Addr:1101,Data:0002,"), std::string::npos);
    EXPECT_NE(rig.Saved().find("Addr:1102,Data:0003,"), std::string::npos);

    // The same noise on its own, after the last answer, while the line must be quiet: the
    // drive said more than it was asked, and nothing is saved.
    Rig quiet;
    quiet.Open(Line(0x1100, "0001"));
    quiet.Read();
    quiet.Feed(drive.Answer(quiet.port.sent.back()));
    ASSERT_FALSE(quiet.Ended());
    quiet.Feed(noise);
    EXPECT_EQ(quiet.Reasons(), std::vector<Reason>{Why(ReasonCode::kOutOfStep)});
    EXPECT_TRUE(quiet.files.saves.empty());
}

TEST(Answers, BurstLongerThanAnyFrameIsFramedAndRefused) {
    Rig rig;
    rig.Open(Line(0x1100, "0001"));
    rig.Read();
    Bytes burst(5000, 0x01);
    burst[1] = 0x04;
    rig.Feed(burst);
    EXPECT_EQ(rig.Reasons(), std::vector<Reason>{Damaged(0x1100, AnswerKind::kCrc)});
}

TEST(Answers, ModelDetectedOnceAtTheFirstLineThatNamesOne) {
    Rig rig;
    // Small by length, large by its first usable address; 'd' does not detect.
    rig.Open("ID:01,Addr:d250,Data:0000,x\r\n" + Line(0x1100, "0000") + Line(0xD100, "0000"));
    FakeDrive drive;
    rig.Read();
    EXPECT_TRUE(rig.events.models.empty());  // not before the line that names it
    rig.Run(drive);
    EXPECT_EQ(rig.events.models, std::vector<std::string>{"QX8"});
    EXPECT_EQ(rig.events.setups, std::vector<int32_t>{544});
    // The line after detection is labelled from the large catalogue, by its address.
    EXPECT_NE(rig.Saved().find("Addr:1100,Data:0000" + Label(DriveModel::kLarge, 1)),
              std::string::npos);
}
