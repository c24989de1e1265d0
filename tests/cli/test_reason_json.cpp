// The reasons in torvane-cli's --json documents: a stable kebab-case name and the data a
// script needs, whatever the language of the messages.
#include <gtest/gtest.h>

#include <set>
#include <string_view>

#include "cli/report.h"

using namespace torvane;

TEST(CliReasonJson, NamesTheReasonAndItsData) {
    const struct {
        Reason reason;
        const char* json;
    } cases[] = {
        {{}, "\"reason\": \"completed\""},
        {{.code = ReasonCode::kNoAnswer, .address = 0x1103},
         "\"reason\": \"no-answer\", \"register\": \"1103\""},
        {{.code = ReasonCode::kDamagedAnswer, .address = 0x1C2A, .damage = AnswerKind::kLineEcho},
         "\"reason\": \"damaged-answer\", \"register\": \"1C2A\", \"damage\": \"line-echo\""},
        {{.code = ReasonCode::kDriveException, .address = 0x1100, .exceptionCode = 2},
         "\"reason\": \"drive-exception\", \"register\": \"1100\", \"exception\": \"02\""},
        {{.code = ReasonCode::kCheckLine, .line = 598},
         "\"reason\": \"check-line\", \"line\": 598"},
        {{.code = ReasonCode::kDataNegative, .address = 0xD101, .line = 3},
         "\"reason\": \"data-negative\", \"register\": \"D101\", \"line\": 3"},
        {{.code = ReasonCode::kVerifyMismatches, .count = 2},
         "\"reason\": \"verify-mismatches\", \"count\": 2"},
        {{.code = ReasonCode::kSaveFailed, .osReason = "Disk \"full\""},
         "\"reason\": \"save-failed\", \"os-reason\": \"Disk \\\"full\\\"\""},
        {{.code = ReasonCode::kOutOfStep}, "\"reason\": \"out-of-step\""},
    };
    for (const auto& c : cases) EXPECT_EQ(ReasonJson(c.reason), c.json);
}

// Every reason has a name of its own, so a script can tell them apart.
TEST(CliReasonJson, EveryReasonHasItsOwnName) {
    std::set<std::string_view> names;
    for (int k = 0; k < kReasonCodes; ++k) {
        const std::string_view name = ReasonName(static_cast<ReasonCode>(k));
        EXPECT_NE(name, "unknown");
        EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz-"), std::string_view::npos);
        names.insert(name);
    }
    EXPECT_EQ(names.size(), static_cast<size_t>(kReasonCodes));
}

// The document of a compare: the reason after the file.
TEST(CliReasonJson, TheCompareDocumentCarriesIt) {
    EXPECT_EQ(CompareJson("d.csv", 5, {}, ReasonJson({})),
              "{\"file\": \"d.csv\", \"reason\": \"completed\", \"registers\": 5, "
              "\"differences\": []}\n");
}

// The command line's own texts in English: the same summary a script reads.
TEST(CliReasonJson, EnglishReportsReadLikeKoreanOnes) {
    LinkCounts counts;
    counts.damaged = 1;
    counts.damagedBy[static_cast<size_t>(AnswerKind::kCrc)] = 1;
    EXPECT_EQ(SummaryLine(LineSettings{}, 1, counts, true, words::English()),
              SummaryLine(LineSettings{}, 1, counts, true, words::Korean()));
    EXPECT_EQ(ExceptionLine({0x1C2A, 2}, words::English()),
              "ADDR:1C2A: exception 02 (illegal data address)");
}
