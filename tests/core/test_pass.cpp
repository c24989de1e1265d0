// Whole read and write passes through a fake port that plays the drive: requests, log
// lines, labels, the ends of a pass, and every way an answer can go wrong.
#include <gtest/gtest.h>

#include <cstring>

#include "fakes.h"
#include "catalogue/catalogue.h"

using namespace torvane;
using namespace torvane::testing;

namespace {

std::string CatalogueLabel(bool large, int k) {
    std::string text;
    if (large)
        AppendLargeCatalogue(text);
    else
        AppendSmallCatalogue(text);
    size_t offset = 0;
    std::string_view line;
    for (int i = 0; i <= k; ++i) line = NextLine(text, offset);
    return std::string(line.substr(0, line.find('\t')));
}

Bytes ReadRequest(uint16_t a) {
    return WithCrc({0x01, 0x04, static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a), 0x00, 0x01});
}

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
    rig.engine.OnReadButton();
    rig.Run(drive);

    ASSERT_EQ(rig.port.sent.size(), 3u);
    EXPECT_EQ(rig.port.sent[0], ReadRequest(0xD0FF));
    EXPECT_EQ(rig.port.sent[2], ReadRequest(0xD101));
    const std::string expected = "ID:01,Addr:D0FF,Data:0100" + CatalogueLabel(false, 0) + "\r\n" +
                                 "ID:01,Addr:D100,Data:65535" + CatalogueLabel(false, 1) + "\r\n" +
                                 "ID:01,Addr:D101,Data:12345" + CatalogueLabel(false, 2) + "\r\n";
    EXPECT_EQ(rig.files.files["params.csv"], expected);
    EXPECT_EQ(rig.view.messages, std::vector<std::string>{"전송이 완료 되었습니다."});
    EXPECT_EQ(rig.view.edits[kIdModel], "QX1");
    EXPECT_EQ(rig.view.Buttons(), "--o");
    EXPECT_EQ(rig.engine.m_bSmallModel + rig.engine.m_bLargeModel, 0);
    EXPECT_EQ(rig.engine.m_strLog, "");
    EXPECT_EQ(rig.engine.m_strFilePath, "");
    EXPECT_FALSE(rig.timer.running);
    EXPECT_EQ(rig.engine.Outcome(), PassOutcome::kCompleted);
}

TEST(ReadPass, ValueRendering) {
    struct Case {
        uint16_t address;
        uint16_t value;
        bool largeFile;
        const char* text;
    } cases[] = {
        {0x1101, 0x0000, true, "0000"},   {0x1101, 0x270F, true, "9999"},
        {0x1101, 0x2710, true, "10000"},  {0xD100, 0xFFFF, false, "65535"},
        {0x1101, 0xFFF6, true, "-0010"},  {0x1100, 0xFFF6, true, "65526"},  // unsigned set
        {0x1101, 0x8000, true, "-32768"}, {0x1101, 0xD8F0, true, "-10000"},
        {0x1709, 0x0A0B, true, "0A0B"},   {0x1A4B, 0xFFFF, true, "FFFF"},
        {0x1A53, 0x00AB, true, "00AB"},   {0x1A4A, 0x00AB, true, "0171"},
        {0x1A54, 0x00AB, true, "0171"},   {0x1C27, 0x8000, true, "32768"},
        {0x1B33, 0x8000, true, "-32768"}, {0x1B34, 0x8000, true, "32768"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Rig rig;
        rig.Open(Line(c.address, "0000"));
        FakeDrive drive;
        drive.registers[c.address] = c.value;
        rig.engine.OnReadButton();
        rig.Run(drive);
        const std::string saved = rig.files.files["params.csv"];
        char prefix[40];
        std::snprintf(prefix, sizeof prefix, "ID:01,Addr:%04X,Data:%s,", c.address, c.text);
        EXPECT_EQ(saved.substr(0, std::strlen(prefix)), prefix);
    }
}

TEST(ReadPass, EndsOneLineAfterTheLastRegister) {
    Rig rig;
    // Lines 0-4 lead up to 0x1C29 on line 5; lines 6 and 7 follow it.
    std::string text =
        LargeFile(5, 0x1C20) + Line(0x1C29, "0000") + Line(0x1C2A, "0000") + Line(0x1C2B, "0000");
    rig.Open(text);
    FakeDrive drive;
    rig.engine.OnReadButton();
    rig.Run(drive);
    ASSERT_EQ(rig.port.sent.size(), 7u);  // line 6 is requested and logged, line 7 is not
    EXPECT_EQ(rig.port.sent.back(), ReadRequest(0x1C2A));
    const std::string saved = rig.files.files["params.csv"];
    EXPECT_NE(saved.find("Addr:1C2A"), std::string::npos);
    EXPECT_EQ(saved.find("Addr:1C2B"), std::string::npos);
    EXPECT_EQ(rig.files.saves.size(), 1u);
    EXPECT_EQ(rig.view.messages, std::vector<std::string>{"전송이 완료 되었습니다."});
}

TEST(ReadPass, ProgressIsSetUpOnDetectionAndCappedAtRangePlusOne) {
    Rig rig;
    rig.Open(LargeFile(600));
    FakeDrive drive;
    rig.engine.OnReadButton();
    ASSERT_GE(rig.view.progress.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(rig.view.progress.begin(), rig.view.progress.begin() + 4),
              (std::vector<std::string>{"step 1", "pos 0", "text 1", "range 0 544"}));
    rig.Run(drive);
    EXPECT_EQ(rig.port.sent.size(), 600u);
    EXPECT_EQ(rig.view.stepIts, 545);
    EXPECT_EQ(rig.view.progress.back(), "text 0");  // reset at the end
    EXPECT_EQ(rig.engine.m_nProgressPos, 0);
}

TEST(ReadPass, AnswerSplitEveryPossibleWayGivesTheSameLog) {
    FakeDrive drive;
    drive.registers = {{0x1100, 0x1234}, {0x1101, 0xFFF6}};
    const std::string file = Line(0x1100, "0000") + Line(0x1101, "0000");
    std::string reference;
    for (unsigned cuts = 0; cuts < 64; ++cuts) {  // a cut or not after each of the 6 inner bytes
        Rig rig;
        rig.Open(file);
        rig.engine.OnReadButton();
        while (rig.engine.AwaitingAnswer()) {
            const Bytes a = drive.Answer(rig.port.sent.back());
            size_t start = 0;
            for (size_t i = 1; i <= a.size(); ++i) {
                if (i == a.size() || (cuts >> (i - 1) & 1)) {
                    rig.engine.OnCommRxChar(a.data() + start, i - start);
                    start = i;
                }
            }
        }
        ASSERT_EQ(rig.view.messages, std::vector<std::string>{"전송이 완료 되었습니다."}) << cuts;
        if (cuts == 0) reference = rig.files.files["params.csv"];
        ASSERT_EQ(rig.files.files["params.csv"], reference) << cuts;
    }
    EXPECT_NE(reference.find("Data:4660,"), std::string::npos);
}

TEST(WritePass, SendsEveryLineAndLogsTheEchoes) {
    Rig rig;
    rig.Open(Line(0x1101, "-0010") + Line(0x1102, "0100") + Line(0x1709, "0A1F"));
    FakeDrive drive;
    rig.engine.OnWriteButton();
    rig.Run(drive, {3, 5});  // every echo split in two
    using W = std::pair<uint16_t, uint16_t>;
    EXPECT_EQ(drive.writes, (std::vector<W>{{0x1101, 0xFFF6}, {0x1102, 100}, {0x1709, 0x0A1F}}));
    EXPECT_EQ(
        rig.engine.m_strLog,
        "ID:01,Addr:1101,Data:FFF6\r\nID:01,Addr:1102,Data:0064\r\nID:01,Addr:1709,Data:0A1F\r\n");
    EXPECT_EQ(rig.view.messages, std::vector<std::string>{"전송이 완료 되었습니다."});
    EXPECT_TRUE(rig.files.saves.empty());
    EXPECT_EQ(rig.view.Buttons(), "--o");
    EXPECT_EQ(rig.engine.m_bLargeModel, 1);  // a write pass keeps the model
}

TEST(WritePass, RangeReportAndCheckErrorOncePerFile) {
    Rig rig;
    // DRV00 (0x10FF) is 1..99, DRV06 (0x1105) 0..5.
    rig.Open(Line(0x10FF, "0100") + Line(0x1105, "0009") + Line(0x1105, "0003"));
    FakeDrive drive;
    rig.engine.OnWriteButton();
    rig.Run(drive);
    EXPECT_EQ(drive.writes[0].second, 99);
    EXPECT_EQ(drive.writes[1].second, 5);
    EXPECT_EQ(drive.writes[2].second, 3);
    const std::string report = "ADDR:10FF\tDATA:0100\tMAX:99\r\nADDR:1105\tDATA:0009\tMAX:5\r\n";
    EXPECT_EQ(rig.engine.m_strRange, report);
    EXPECT_EQ(rig.view.edits[kIdRange], report);
    EXPECT_EQ(rig.view.edits[kIdStatus], "Check Error");
}

TEST(WritePass, ABadLineAnywhereSendsNothing) {
    struct Case {
        const char* bad;
        const char* message;
    } cases[] = {
        {"ID:01,Addr:1101,Data:01a0,x\r\n", "num 에러!!"},
        {"ID:01,Addr:1101,Data:123456,x\r\n", "num 에러!!"},
        {"ID:01,Addr:D101,Data:-0001,x\r\n", "음수 에러!!"},  // small file: negative refused
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bad);
        Rig rig;
        const bool small = c.bad[11] == 'D';
        const std::string good = small ? Line(0xD100, "0001") : Line(0x1100, "0001");
        rig.Open(good + good + c.bad + good);
        rig.engine.OnWriteButton();
        EXPECT_TRUE(rig.port.sent.empty());
        EXPECT_EQ(rig.view.messages, std::vector<std::string>{c.message});
        EXPECT_EQ(rig.view.Buttons(), "---");  // stopped: reconnect, then OPEN
        EXPECT_EQ(rig.engine.m_strRange, "");
        EXPECT_EQ(rig.engine.Outcome(), PassOutcome::kFailed);
    }
}

TEST(WritePass, TheBlankLineThatEndsThePassIsNeitherEncodedNorReported) {
    Rig rig;
    // DRV00 allows 1..99; the blank last line has no Data at all and would be refused.
    rig.Open(Line(0x1101, "0001") + Line(0x10FF, "0050"));
    FakeDrive drive;
    rig.engine.OnWriteButton();
    rig.Run(drive);
    EXPECT_EQ(drive.writes.size(), 2u);
    EXPECT_EQ(rig.view.messages, std::vector<std::string>{"전송이 완료 되었습니다."});
    EXPECT_EQ(rig.engine.m_strRange, "");
}

struct FaultCase {
    const char* name;
    std::function<Bytes(const Bytes&, Bytes)> tamper;
    const char* message;
};

class FaultyAnswer : public ::testing::TestWithParam<bool> {};

TEST_P(FaultyAnswer, EndsThePassSendsNothingMoreAndSavesNothing) {
    const bool read = GetParam();
    const FaultCase cases[] = {
        {"bad crc",
         [](const Bytes&, Bytes a) {
             a.back() ^= 1;
             return a;
         },
         "CRC 에러!!"},
        {"wrong unit",
         [](const Bytes&, Bytes a) {
             a[0] = 2;
             return WithCrc(Bytes(a.begin(), a.end() - 2));
         },
         "응답 에러!!"},
        {"wrong function",
         [](const Bytes&, Bytes a) {
             a[1] = 0x03;
             return a;
         },
         "응답 에러!!"},
        {"exception",
         [](const Bytes& r, Bytes) {
             return WithCrc({0x01, static_cast<uint8_t>(r[1] | 0x80), 0x02});
         },
         "Func 에러!!"},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        const std::string original =
            Line(0x1100, "0001") + Line(0x1101, "0002") + Line(0x1102, "0003");
        rig.Open(original);
        FakeDrive drive;
        int n = 0;
        drive.tamper = [&](const Bytes& r, Bytes a) { return ++n == 2 ? c.tamper(r, a) : a; };
        read ? rig.engine.OnReadButton() : rig.engine.OnWriteButton();
        rig.Run(drive);
        EXPECT_EQ(rig.port.sent.size(), 2u);
        EXPECT_EQ(rig.view.messages, std::vector<std::string>{c.message});
        EXPECT_TRUE(rig.files.saves.empty());
        EXPECT_FALSE(rig.timer.running);
        EXPECT_EQ(rig.engine.Outcome(), PassOutcome::kFailed);
        const bool exception = std::string(c.name) == "exception";
        EXPECT_EQ(rig.view.Buttons(), exception ? "---" : "--o");
        // Late bytes are dropped, not taken as an answer.
        const Bytes late = drive.Answer(rig.port.sent.back());
        rig.engine.OnCommRxChar(late.data(), late.size());
        EXPECT_EQ(rig.port.sent.size(), 2u);
        EXPECT_EQ(rig.view.messages.size(), 1u);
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
    read ? rig.engine.OnReadButton() : rig.engine.OnWriteButton();
    rig.Run(drive);
    EXPECT_EQ(rig.view.messages, std::vector<std::string>{"응답 에러!!"});
    EXPECT_EQ(rig.port.sent.size(), 1u);
}

TEST_P(FaultyAnswer, TimeOutEndsThePass) {
    const bool read = GetParam();
    Rig rig;
    rig.engine.SetAnswerTimeout(250);
    rig.Open(Line(0x1100, "0001") + Line(0x1101, "0002"));
    read ? rig.engine.OnReadButton() : rig.engine.OnWriteButton();
    ASSERT_TRUE(rig.timer.running);
    EXPECT_EQ(rig.timer.lastMs, 250u);
    const Bytes partial = {0x01, rig.port.sent.back()[1]};
    rig.engine.OnCommRxChar(partial.data(),
                            partial.size());  // half an answer does not stop the clock
    EXPECT_TRUE(rig.timer.running);
    rig.engine.OnAnswerTimeout();
    EXPECT_EQ(rig.view.messages, std::vector<std::string>{"응답이 없습니다. 연결을 확인하세요!!"});
    EXPECT_EQ(rig.view.Buttons(), "--o");
    EXPECT_TRUE(rig.files.saves.empty());
    rig.engine.OnAnswerTimeout();  // a stale expiry after the end does nothing
    EXPECT_EQ(rig.view.messages.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(ReadAndWrite, FaultyAnswer, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "Read" : "Write"; });

TEST(Answers, StrayBytesAreDroppedAndNeverShiftLaterAnswers) {
    Rig rig;
    rig.Open(Line(0x1100, "0001") + Line(0x1101, "0002") + Line(0x1102, "0003"));
    FakeDrive drive;
    drive.registers = {{0x1100, 1}, {0x1101, 2}, {0x1102, 3}};
    const Bytes noise = {0x01, 0x04, 0x02, 0x99};
    rig.engine.OnCommRxChar(noise.data(), noise.size());  // before any request
    rig.engine.OnReadButton();
    while (rig.engine.AwaitingAnswer()) {
        Bytes a = drive.Answer(rig.port.sent.back());
        a.insert(a.end(), noise.begin(), noise.end());  // trailing bytes in the same chunk
        rig.engine.OnCommRxChar(a.data(), a.size());
    }
    EXPECT_EQ(rig.view.messages, std::vector<std::string>{"전송이 완료 되었습니다."});
    const std::string saved = rig.files.files["params.csv"];
    EXPECT_NE(saved.find("Addr:1101,Data:0002,"), std::string::npos);
    EXPECT_NE(saved.find("Addr:1102,Data:0003,"), std::string::npos);
}

TEST(Answers, BurstLongerThanTheFrameBufferStaysInside) {
    Rig rig;
    rig.Open(Line(0x1100, "0001"));
    rig.engine.OnReadButton();
    Bytes burst(5000, 0x01);
    burst[1] = 0x04;
    rig.engine.OnCommRxChar(burst.data(), burst.size());
    EXPECT_EQ(rig.view.messages, std::vector<std::string>{"CRC 에러!!"});
}

TEST(Answers, NoPassSelectedShowsFuncError) {
    Rig rig;
    rig.Open(Line(0x1100, "0001"));
    rig.engine.m_bRunning = 1;
    rig.engine.SendNextRequest();
    EXPECT_EQ(rig.view.messages, std::vector<std::string>{"func 에러!!"});
    EXPECT_TRUE(rig.port.sent.empty());
}

TEST(Answers, ModelDetectionFillsCatalogueAndLimitsOnce) {
    Rig rig;
    // Small by length, large by its first usable address; 'd' does not detect.
    rig.Open("ID:01,Addr:d250,Data:0000,x\r\n" + Line(0x1100, "0000") + Line(0xD100, "0000"));
    FakeDrive drive;
    rig.engine.OnReadButton();
    rig.Run(drive);
    EXPECT_EQ(rig.view.edits[kIdModel], "QX8");
    EXPECT_EQ(rig.engine.m_nCatalogueSize, 544);
    std::string large;
    AppendLargeCatalogue(large);
    EXPECT_EQ(rig.engine.m_strCatalogue, large);
}
