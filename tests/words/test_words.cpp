// The language tables: every reason and every text has words in each language, Korean says
// what the program has always said byte for byte, and English holds no Hangul.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "words/words.h"

using namespace torvane;
using namespace torvane::words;

namespace {

bool HasHangul(std::string_view text) {
    // Hangul syllables U+AC00..U+D7A3 and jamo U+1100..U+11FF, U+3130..U+318F in UTF-8.
    for (size_t i = 0; i + 2 < text.size(); ++i) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        const auto b1 = static_cast<unsigned char>(text[i + 1]);
        const unsigned cp = (b0 & 0x0Fu) << 12 | (b1 & 0x3Fu) << 6 |
                            (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
        if ((b0 & 0xF0) != 0xE0) continue;
        if ((cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0x1100 && cp <= 0x11FF) ||
            (cp >= 0x3130 && cp <= 0x318F))
            return true;
    }
    return false;
}

// A reason of every code, with every field filled, and one damaged by its CRC.
std::vector<Reason> EveryReason() {
    std::vector<Reason> all;
    for (int k = 0; k < kReasonCodes; ++k)
        all.push_back({static_cast<ReasonCode>(k), 0x1103, 8, 2, AnswerKind::kLength, 2, "why"});
    all.push_back(
        {.code = ReasonCode::kDamagedAnswer, .address = 0x1103, .damage = AnswerKind::kCrc});
    return all;
}

}  // namespace

TEST(Words, EveryReasonAndTextHasWordsInEachLanguage) {
    for (Language language : kLanguages) {
        const Table& table = TableOf(language);
        SCOPED_TRACE(table.name);
        EXPECT_EQ(table.reasons.size(), static_cast<size_t>(kReasonCodes));
        for (const Reason& r : EveryReason()) {
            const std::string said = Say(table, r);
            EXPECT_FALSE(said.empty()) << "reason " << static_cast<int>(r.code);
            EXPECT_EQ(said.find('{'), std::string::npos) << said;  // every field filled
        }
        EXPECT_EQ(table.texts.size(), static_cast<size_t>(kTexts));
        for (int k = 0; k < kTexts; ++k)
            EXPECT_NE(Say(table, static_cast<Text>(k)), "") << "text " << k;
        EXPECT_EQ(LanguageNamed(table.name), language);
    }
    EXPECT_EQ(LanguageNamed("de"), std::nullopt);
}

TEST(Words, KoreanSaysWhatTheProgramAlwaysSaid) {
    const Table& ko = Korean();
    const struct {
        Reason reason;
        const char* said;
    } cases[] = {
        {{}, "전송이 완료 되었습니다."},
        {{.code = ReasonCode::kNoAnswer, .address = 0x1100},
         "응답이 없습니다. 연결을 확인하세요!!"},
        {{.code = ReasonCode::kDamagedAnswer, .address = 0x1100, .damage = AnswerKind::kCrc},
         "CRC 에러!!"},
        {{.code = ReasonCode::kDamagedAnswer, .address = 0x1100, .damage = AnswerKind::kEcho},
         "응답 에러!!"},
        {{.code = ReasonCode::kDriveException, .address = 0x1C2A, .exceptionCode = 2},
         "Func 에러!!"},
        {{.code = ReasonCode::kCheckLine, .line = 598}, "파일의 598번째 줄을 확인하세요!!"},
        {{.code = ReasonCode::kVerifyMismatches, .count = 2},
         "쓰기 후 확인에서 2개의 값이 다릅니다!!"},
        {{.code = ReasonCode::kDataNegative, .address = 0xD101, .line = 3},
         "음수 에러!!\n파일의 3번째 줄(ADDR:D101)의 값을 확인하세요!!"},
        {{.code = ReasonCode::kDataNumber, .address = 0x1101, .line = 895},
         "num 에러!!\n파일의 895번째 줄(ADDR:1101)의 값을 확인하세요!!"},
        {{.code = ReasonCode::kFileBusy, .osReason = "Permission denied"},
         "파일이 열려있는지 확인 하세요!!"},
        {{.code = ReasonCode::kOutOfStep},
         "드라이브 응답이 응답 대기 시간보다 늦습니다. 응답 대기 시간을 늘리세요!!"},
        {{.code = ReasonCode::kPortLost}, "COM 포트를 확인하여 주십시오!!"},
    };
    for (const auto& c : cases) EXPECT_EQ(Say(ko, c.reason), c.said);
    EXPECT_EQ(Say(ko, Text::kConnectButton), "CONNECT BUTTON PLEASE");
    EXPECT_EQ(Say(ko, Text::kCheckError), "Check Error");
    EXPECT_EQ(Say(ko, Text::kNoPass), "func 에러!!");
}

// The dialog and the command line show nothing at the end of a completed compare (the result
// is shown instead) or of a cancelled pass.
TEST(Words, EndMessageLeavesOutACompletedCompareAndACancel) {
    PassResult r;
    r.kind = PassKind::kCompare;
    EXPECT_EQ(EndMessage(Korean(), r), "");
    r.kind = PassKind::kRead;
    EXPECT_EQ(EndMessage(Korean(), r), "전송이 완료 되었습니다.");
    r.reason.code = ReasonCode::kCancelled;
    EXPECT_EQ(EndMessage(English(), r), "");
}

TEST(Words, EnglishHasNoHangulAndNamesTheData) {
    const Table& en = English();
    for (const Reason& r : EveryReason()) EXPECT_FALSE(HasHangul(Say(en, r))) << Say(en, r);
    for (int k = 0; k < kTexts; ++k) EXPECT_FALSE(HasHangul(Say(en, static_cast<Text>(k))));
    EXPECT_TRUE(HasHangul(Say(Korean(), Reason{})));  // the check itself sees Hangul
    EXPECT_EQ(Say(en, {.code = ReasonCode::kCheckLine, .line = 4}), "Check line 4 of the file!");
    EXPECT_EQ(Say(en, {.code = ReasonCode::kNoAnswer, .address = 0x1C2A}),
              "No answer from the drive at register 1C2A. Check the connection!");
}

// Behind a gateway "no answer" names what the gateway said; any other exception code on a
// no-answer (there is none) adds nothing, and the Korean words before it stay as they were.
TEST(Words, AGatewaysNoAnswerIsNamed) {
    const Reason gateway{.code = ReasonCode::kNoAnswer, .address = 0x1100, .exceptionCode = 0x0B};
    EXPECT_EQ(Say(Korean(), gateway),
              "응답이 없습니다. 연결을 확인하세요!! (게이트웨이 예외 0B: gateway target device "
              "failed to respond)");
    EXPECT_EQ(
        Say(English(), {.code = ReasonCode::kNoAnswer, .address = 0x1100, .exceptionCode = 0x0A}),
        "No answer from the drive at register 1100. Check the connection! (gateway "
        "exception 0A: gateway path unavailable)");
    EXPECT_EQ(
        Say(English(), {.code = ReasonCode::kNoAnswer, .address = 0x1100, .exceptionCode = 2}),
        "No answer from the drive at register 1100. Check the connection!");
}

TEST(Words, FillReplacesOnlyTheFieldsItIsGiven) {
    EXPECT_EQ(Fill("{a} and {b}, {a}", {{"a", "1"}, {"b", "2"}}), "1 and 2, 1");
    EXPECT_EQ(Fill("{a} {unknown} {", {{"a", "x"}}), "x {unknown} {");
    EXPECT_EQ(Fill("", {}), "");
    // The word that goes with a number, either way, and a pattern that gives only one.
    EXPECT_EQ(Fill("{n} {n|request|requests}", {{"n", "1"}}), "1 request");
    EXPECT_EQ(Fill("{n} {n|request|requests}", {{"n", "11"}}), "11 requests");
    EXPECT_EQ(Fill("{n}{n|x}", {{"n", "2"}}), "2");
    EXPECT_EQ(Fill("{m|a|b}", {{"n", "1"}}), "{m|a|b}");
}
