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
    const std::string one = CompareText(1, {TwoDifferences()[0]});
    EXPECT_EQ(one.substr(one.find('\n') + 1), "1 register compared, 1 differs\n");
    EXPECT_EQ(CompareJson("dir/\"x\".csv", 597, TwoDifferences()),
              "{\"file\": \"dir/\\\"x\\\".csv\", \"registers\": 597, \"differences\": ["
              "{\"addr\": \"1103\", \"label\": \"DRV04감속 시간 \", \"file\": \"0999\", "
              "\"drive\": \"0895\"}, "
              "{\"addr\": \"0100\", \"label\": \"my \\\"old\\\" c:\\\\note\", \"file\": "
              "\"12a4\", \"drive\": \"-0010\"}]}\n");
    EXPECT_EQ(JsonString("a\tb\x01"), "\"a\\u0009b\\u0001\"");
}

TEST(CliReport, SummaryLineNamesTheLinkTheCountsAndTheKindsOfDamage) {
    LinkCounts counts;
    counts.requests = 600;
    counts.answers = 597;
    counts.retries = 3;
    EXPECT_EQ(SummaryLine(LineSettings{}, 1, LinkCounts{}),
              "19200 8N1 unit 1: 0 requests, 0 answers, 0 retries, 0 damaged");
    EXPECT_EQ(SummaryLine(LineSettings{9600, Parity::kEven, 2}, 5, counts),
              "9600 8E2 unit 5: 600 requests, 597 answers, 3 retries, 0 damaged");
    EXPECT_EQ(SummaryLine(LineSettings{}, 1, {.requests = 1, .answers = 1, .retries = 1}),
              "19200 8N1 unit 1: 1 request, 1 answer, 1 retry, 0 damaged");
    counts.damaged = 2;
    counts.damagedBy[static_cast<size_t>(AnswerKind::kCrc)] = 1;
    counts.damagedBy[static_cast<size_t>(AnswerKind::kLength)] = 1;
    EXPECT_EQ(SummaryLine(LineSettings{}, 1, counts),
              "19200 8N1 unit 1: 600 requests, 597 answers, 3 retries, 2 damaged "
              "(1 CRC, 1 length)");
}

// Over a gateway the summary names the gateway, its port always written out, and not the
// serial settings, which are the gateway's own business.
TEST(CliReport, TheSummaryNamesAGatewayNotSerialSettings) {
    const struct {
        const char* port;
        const char* link;
    } cases[] = {
        {"/dev/ttyUSB0", "9600 8E1"},
        {"COM3", "9600 8E1"},
        {"tcp://127.0.0.1:5020", "tcp://127.0.0.1:5020"},
        {"TCP://gw-3", "tcp://gw-3:502"},
        {"rtu+tcp://[::1]:4001", "rtu+tcp://[::1]:4001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        const std::string link = LinkName(c.port, LineSettings{9600, Parity::kEven, 1});
        EXPECT_EQ(link, c.link);
        EXPECT_EQ(SummaryLine(link, 255, LinkCounts{}),
                  std::string(c.link) + " unit 255: 0 requests, 0 answers, 0 retries, 0 damaged");
    }
}

// A file name that is not UTF-8 (a Linux file system holds any bytes) still gives valid
// JSON: the bytes that are not UTF-8 become U+FFFD.
TEST(CliReport, JsonIsAlwaysValidUtf8) {
    EXPECT_EQ(JsonString("a\xB0\xA1"
                         "b"),
              "\"a\xEF\xBF\xBD\xEF\xBF\xBD"
              "b\"");
    EXPECT_EQ(JsonString("\xEA\xB0\x80"), "\"\xEA\xB0\x80\"");          // 가
    EXPECT_EQ(JsonString("\xC0\x80"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\"");  // overlong NUL
    EXPECT_EQ(JsonString("\xED\xA0\x80"),
              "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");  // a surrogate
    EXPECT_EQ(JsonString("\xF0\x9F\x98"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");
    EXPECT_EQ(CompareJson("d\xFF.csv", 1, {}).substr(0, 19), "{\"file\": \"d\xEF\xBF\xBD.csv\"");
}

TEST(CliReport, ARefusalInWords) {
    EXPECT_EQ(ExceptionLine({0x1C2A, 2}), "ADDR:1C2A: exception 02 (illegal data address)");
    EXPECT_EQ(ExceptionLine({0x1100, 1}), "ADDR:1100: exception 01 (illegal function)");
    EXPECT_EQ(ExceptionLine({0x1100, 0x42}), "ADDR:1100: exception 42 (unknown)");
}
