// Encoding of written values: the Data forms, the refusals, the range check and its report
// lines.
#include <gtest/gtest.h>

#include "catalogue/limit_tables.h"
#include "core/write_encoding.h"
#include "fakes.h"

using namespace torvane;
using namespace torvane::testing;

namespace {

// A model's starting limits with a few entries set for the cases.
ModelLimits Limits(bool large) {
    const DriveModel model = large ? DriveModel::kLarge : DriveModel::kSmall;
    const int entries = FactsOf(model).tableEntries;
    ModelLimits l{model, std::vector<int32_t>(entries), std::vector<int32_t>(entries)};
    SetStartingLimits(model, {l.min.data(), l.max.data()});
    if (large) {
        l.max[0x1112 - kLargeBase] = 6000;
        l.min[0x1101 - kLargeBase] = -1000;
        l.max[0x1104 - kLargeBase] = -10;
        l.max[0x1709 - kLargeBase] = 0;
        l.max[0x1105 - kLargeBase] = 70000;
        l.min[0x1C06 - kLargeBase] = 3000;
        l.max[0x1C06 - kLargeBase] = 40000;
        l.min[0x1113 - kLargeBase] = 4000;
        l.max[0x1113 - kLargeBase] = 3000;
    }
    return l;
}

EncodedValue Encode(bool large, const std::string& lineText) {
    return EncodeWriteValue(ParseLine(lineText), Limits(large));
}

}  // namespace

TEST(EncodeWriteValue, FormsRefusalsAndReports) {
    struct Case {
        bool large;
        uint16_t address;
        const char* data;
        int32_t value;  // the 16 bits sent, as a signed or unsigned number
        EncodeStop stop;
        const char* report;
    } cases[] = {
        // Clamped to the maximum; the report names the data exactly as written.
        {true, 0x1112, "07000", 6000, EncodeStop::kNone, "ADDR:1112\tDATA:07000\tMAX:6000\r\n"},
        {true, 0x1101, "-1234", -1000, EncodeStop::kNone, "ADDR:1101\tDATA:-1234\tMIN:-1000\r\n"},
        {true, 0x1102, "-01234", -1234, EncodeStop::kNone, ""},  // bytes FB 2E
        {true, 0x1101, "0500", 500, EncodeStop::kNone, ""},
        {true, 0x1103, "123456", 0, EncodeStop::kNumber, ""},
        {false, 0xD100, "123456", 0, EncodeStop::kNumber, ""},  // in the small model too
        // A sixth digit after the sign is refused, not dropped.
        {true, 0x1103, "-123456", 0, EncodeStop::kNumber, ""},
        {true, 0x1103, "-100000", 0, EncodeStop::kNumber, ""},
        {true, 0x1709, "0A1F", 0x0A1F, EncodeStop::kNone, ""},   // hex form: no range check
        {false, 0x1709, "0a1f", 0x0A1F, EncodeStop::kNone, ""},  // in either model
        // No limit entry: a value beyond 16 bits would go out as another number.
        {true, 0x2000, "70000", 0, EncodeStop::kNumber, ""},
        {true, 0x2000, "65535", 65535, EncodeStop::kNone, ""},
        {true, 0x2000, "-32768", -32768, EncodeStop::kNone, ""},
        {true, 0x2000, "-32769", 0, EncodeStop::kNumber, ""},
        // Clamped into limits that are themselves beyond 16 bits: refused all the same, and
        // nothing reported for a line that is not sent.
        {true, 0x1105, "80000", 0, EncodeStop::kNumber, ""},
        // A hex-form register takes four digits, no more.
        {true, 0x1709, "0A1F0", 0, EncodeStop::kNumber, ""},
        // M07 (3000..40000) reads values above 32767 unsigned; the negative form older saves
        // hold is the same 16 bits, and "-0000" is 0, not 65536.
        {true, 0x1C06, "-25536", 40000, EncodeStop::kNone, ""},
        {true, 0x1C06, "40000", 40000, EncodeStop::kNone, ""},
        {true, 0x1C06, "-0001", 40000, EncodeStop::kNone, "ADDR:1C06\tDATA:-0001\tMAX:40000\r\n"},
        {true, 0x1C06, "-0000", 3000, EncodeStop::kNone, "ADDR:1C06\tDATA:-0000\tMIN:3000\r\n"},
        {true, 0x1C06, "-40000", 0, EncodeStop::kNumber, ""},
        {true, 0x1C2A, "0500", 500, EncodeStop::kNone, ""},
        {false, 0xD101, "-0001", 0, EncodeStop::kNegative, ""},
        {false, 0xD101, "-00001", 0, EncodeStop::kNegative, ""},
        {false, 0xD101, "-12a4", 0, EncodeStop::kNegative, ""},
        {false, 0xD104, "65000", 60000, EncodeStop::kNone, "ADDR:D104\tDATA:65000\tMAX:60000\r\n"},
        // Minimum only for negative values: a maximum below them does not apply.
        {true, 0x1104, "-0005", -5, EncodeStop::kNone, ""},
        // A minimum above its maximum: the order of the tests decides.
        {true, 0x1113, "3500", 3000, EncodeStop::kNone, "ADDR:1113\tDATA:3500\tMAX:3000\r\n"},
        {true, 0x1113, "2000", 4000, EncodeStop::kNone, "ADDR:1113\tDATA:2000\tMIN:4000\r\n"},
        {true, 0x1113, "-2000", 4000, EncodeStop::kNone, "ADDR:1113\tDATA:-2000\tMIN:4000\r\n"},
        // Fields that would have been written as garbage are refused.
        {true, 0x1101, "12a4", 0, EncodeStop::kNumber, ""},
        {true, 0x1101, "050", 0, EncodeStop::kNumber, ""},
        {true, 0x1101, "", 0, EncodeStop::kNumber, ""},
        {true, 0x1101, "1 234", 0, EncodeStop::kNumber, ""},
        {true, 0x1101, "-12a4", 0, EncodeStop::kNumber, ""},
        {true, 0x1101, "-1234a", 0, EncodeStop::kNumber, ""},
        {true, 0x1101, "+1234", 0, EncodeStop::kNumber, ""},
        {true, 0x1709, "0G1F", 0, EncodeStop::kNumber, ""},
        {true, 0x1709, "A1F", 0, EncodeStop::kNumber, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.data) + (c.large ? " large" : " small"));
        const EncodedValue v = Encode(c.large, Line(c.address, c.data));
        EXPECT_EQ(v.stop, c.stop);
        if (c.stop == EncodeStop::kNone) {
            EXPECT_EQ(v.value, static_cast<uint16_t>(c.value));
        }
        EXPECT_EQ(v.rangeReport, c.report);
    }
}

// The CR that ends a line without a label is no sixth character; the report keeps the
// address as the file wrote it.
TEST(EncodeWriteValue, TheLineEndIsNotPartOfTheData) {
    EXPECT_EQ(Encode(true, "ID:01,Addr:1103,Data:00500\r").value, 500);
    EXPECT_EQ(Encode(true, "ID:01,Addr:1103,Data:00500\r").stop, EncodeStop::kNone);
    EXPECT_EQ(Encode(true, "ID:01,Addr:1c06,Data:50000,x").rangeReport,
              "ADDR:1c06\tDATA:50000\tMAX:40000\r\n");
}
