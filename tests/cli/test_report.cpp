// What torvane-cli prints about a compare and at the end of a pass: the lines a script
// reads, the JSON a program parses (labels in UTF-8, quotes and backslashes escaped).
#include <gtest/gtest.h>

#include "catalogue/catalogue.h"
#include "cli/report.h"

using namespace torvane;

namespace {

std::vector<CompareEntry> TwoDifferences() {
    // DRV04's label from the catalogue (code page 949, with its trailing space), and a
    // file's own label with a quote and a backslash in it.
    return {{0x1103, std::string(CatalogueLabel(DriveModel::kLarge, 4)), "0999", "0895"},
            {0x0100, ",my \"old\" c:\\note", "12a4", "-0010"}};
}

}  // namespace

TEST(CliReport, CompareAsLinesAndAsJson) {
    EXPECT_EQ(CompareText(597, TwoDifferences()),
              "ADDR:1103\tDRV04감속 시간 \t0999\t0895\n"
              "ADDR:0100\tmy \"old\" c:\\note\t12a4\t-0010\n"
              "597 registers compared, 2 differ\n");
    EXPECT_EQ(CompareText(5, {}), "5 registers compared, 0 differ\n");
    EXPECT_EQ(CompareJson("dir/\"x\".csv", 597, TwoDifferences()),
              "{\"file\": \"dir/\\\"x\\\".csv\", \"registers\": 597, \"differences\": ["
              "{\"addr\": \"1103\", \"label\": \"DRV04감속 시간 \", \"file\": \"0999\", "
              "\"drive\": \"0895\"}, "
              "{\"addr\": \"0100\", \"label\": \"my \\\"old\\\" c:\\\\note\", \"file\": "
              "\"12a4\", \"drive\": \"-0010\"}]}\n");
    EXPECT_EQ(JsonString("a\tb\x01"), "\"a\\u0009b\\u0001\"");
}

TEST(CliReport, SummaryLineNamesTheLinkAndTheCounts) {
    PassCounts counts;
    counts.requests = 600;
    counts.answers = 597;
    counts.retries = 3;
    counts.damaged = 1;
    EXPECT_EQ(SummaryLine(LineSettings{}, 1, PassCounts{}),
              "19200 8N1 unit 1: 0 requests, 0 answers, 0 retries, 0 damaged");
    EXPECT_EQ(SummaryLine(LineSettings{9600, Parity::kEven, 2}, 5, counts),
              "9600 8E2 unit 5: 600 requests, 597 answers, 3 retries, 1 damaged");
}
