// Encoding of written values: the five Data forms, the refusals, the range check and its
// report lines.
#include <gtest/gtest.h>

#include "fakes.h"
#include "catalogue/limit_tables.h"
#include "core/transfer_state.h"
#include "core/write_encoding.h"

using namespace torvane;
using namespace torvane::testing;

TEST(ScanLineFields, TakesWhatFollowsEachFieldsColon) {
    struct Case {
        const char* line;
        const char* slots;  // stored characters; the rest must be absent
    } cases[] = {
        {"ID:01,Addr:1112,Data:00500,DRV19x", "01111200500"},
        {"ID:01,Addr:1112,Data:00500", "01111200500"},  // no label: same characters
        {"ID:01,Addr:1112,Data:00500\r\n",
         "01111200500\r"},  // the CR is stored, then ends the scan
        {"ID,Addr,Data", ""},
        {"I=D:01,Addr:1112,Data:0500,x", ""},                 // '=' before any ':' ends the scan
        {"ID:01,Addr:1112,Data:0123456789", "011112012345"},  // position 27 and beyond never reach
        {"X:0:1,Y:2,Z:3", "0:123"},                           // field names are not examined
    };
    for (const Case& c : cases) {
        const FieldChars f = ScanLineFields(c.line);
        const std::string want = c.slots;
        for (int i = 0; i < kFieldSlots; ++i) {
            const uint8_t expected =
                i < static_cast<int>(want.size()) ? static_cast<uint8_t>(want[i]) : kAbsent;
            EXPECT_EQ(f.c[i], expected) << c.line << " slot " << i;
        }
    }
}

namespace {

struct Encoding {
    std::unique_ptr<TransferState> s = std::make_unique<TransferState>();
    std::string report;
    int32_t hit = 0;

    explicit Encoding(bool large) {
        SetStartingLimits(*s);
        s->m_bLargeModel = large;
        s->m_bSmallModel = !large;
    }
    EncodedValue Encode(uint16_t address, const std::string& data) {
        return EncodeWriteValue(ScanLineFields(Line(address, data)), address, *s,
                                RangeSink{&report, &hit});
    }
};

}  // namespace

TEST(EncodeWriteValue, FormsRefusalsAndReports) {
    struct Case {
        bool large;
        uint16_t address;
        const char* data;
        int32_t value;
        EncodeStop stop;
        const char* report;
    } cases[] = {
        // Four digits, clamped to the maximum; the report names the data exactly as written.
        {true, 0x1112, "07000", 6000, EncodeStop::kNone, "ADDR:1112\tDATA:07000\tMAX:6000\r\n"},
        {true, 0x1101, "-1234", -1000, EncodeStop::kNone, "ADDR:1101\tDATA:-1234\tMIN:-1000\r\n"},
        {true, 0x1102, "-01234", -1234, EncodeStop::kNone, ""},  // bytes FB 2E
        {true, 0x1101, "0500", 500, EncodeStop::kNone, ""},
        {true, 0x1103, "00500\r", 500, EncodeStop::kNone,
         ""},  // CR ends the field: not a sixth character
        {true, 0x1103, "123456", 12345, EncodeStop::kNumber, ""},
        {false, 0xD100, "123456", 0, EncodeStop::kNumber, ""},  // in the small model too
        {true, 0x1103, "-123456", -12345, EncodeStop::kNone,
         ""},                                                    // the seventh is past position 26
        {true, 0x1709, "0A1F", 0x0A1F, EncodeStop::kNone, ""},   // hex form: no range check
        {false, 0x1709, "0a1f", 0x0A1F, EncodeStop::kNone, ""},  // in either model
        // No limit entry: a value beyond 16 bits would go out as another number.
        {true, 0x2000, "70000", 0, EncodeStop::kNumber, ""},
        {true, 0x2000, "65535", 65535, EncodeStop::kNone, ""},
        {true, 0x2000, "-32768", -32768, EncodeStop::kNone, ""},
        {true, 0x2000, "-32769", 0, EncodeStop::kNumber, ""},
        // Clamped into limits that are themselves beyond 16 bits: refused all the same.
        {true, 0x1105, "80000", 0, EncodeStop::kNumber, "ADDR:1105\tDATA:80000\tMAX:70000\r\n"},
        // A hex-form register takes four digits, no more.
        {true, 0x1709, "0A1F0", 0, EncodeStop::kNumber, ""},
        // M07 (3000..40000) reads values above 32767 unsigned; the negative form older saves
        // hold is the same 16 bits.
        {true, 0x1C06, "-25536", 40000, EncodeStop::kNone, ""},
        {true, 0x1C06, "40000", 40000, EncodeStop::kNone, ""},
        {true, 0x1C06, "-0001", 40000, EncodeStop::kNone, "ADDR:1C06\tDATA:-0001\tMAX:40000\r\n"},
        {true, 0x1C06, "-40000", 0, EncodeStop::kNumber, ""},
        {true, 0x1C2A, "0500", 500, EncodeStop::kNone, ""},
        {false, 0xD101, "-0001", 0, EncodeStop::kNegative, ""},
        {false, 0xD101, "-00001", 0, EncodeStop::kNegative, ""},
        {false, 0xD104, "65000", 60000, EncodeStop::kNone, "ADDR:D104\tDATA:65000\tMAX:60000\r\n"},
        // Minimum only for negative values: a maximum below them does not apply.
        {true, 0x1104, "-0005", -5, EncodeStop::kNone, ""},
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
        Encoding e(c.large);
        e.s->m_nLargeMax[0x1112 - kLargeBase] = 6000;
        e.s->m_nLargeMin[0x1101 - kLargeBase] = -1000;
        e.s->m_nLargeMax[0x1104 - kLargeBase] = -10;
        e.s->m_nLargeMax[0x1709 - kLargeBase] = 0;
        e.s->m_nLargeMax[0x1105 - kLargeBase] = 70000;
        e.s->m_nLargeMin[0x1C06 - kLargeBase] = 3000;
        e.s->m_nLargeMax[0x1C06 - kLargeBase] = 40000;
        const EncodedValue v = e.Encode(c.address, c.data);
        EXPECT_EQ(v.stop, c.stop);
        if (c.stop != EncodeStop::kNegative && c.value != 0) {
            EXPECT_EQ(v.value, c.value);
        }
        EXPECT_EQ(e.report, c.report);
        EXPECT_EQ(e.hit, *c.report ? 1 : 0);
    }
}

TEST(EncodeWriteValue, RangeCheckRunsBeforeASixthCharacterIsRefused) {
    Encoding e(true);
    e.s->m_nLargeMax[0x1112 - kLargeBase] = 6000;
    const EncodedValue v = e.Encode(0x1112, "700001");
    EXPECT_EQ(v.stop, EncodeStop::kNumber);
    EXPECT_EQ(e.report, "ADDR:1112\tDATA:70000\tMAX:6000\r\n");
}

TEST(EncodeWriteValue, SeventhCharacterOfANegativeFieldIsRefused) {
    Encoding e(true);
    // Only with shorter field names does a seventh Data character fall inside the scan.
    const FieldChars f = ScanLineFields("I:01,A:1103,D:-123456,x");
    EXPECT_EQ(EncodeWriteValue(f, 0x1103, *e.s, RangeSink{}).stop, EncodeStop::kNumber);
}

TEST(EncodeWriteValue, MinimumAboveMaximumDecidedByTheOrderOfTests) {
    Encoding e(true);
    e.s->m_nLargeMin[0x1113 - kLargeBase] = 4000;
    e.s->m_nLargeMax[0x1113 - kLargeBase] = 3000;
    EXPECT_EQ(e.Encode(0x1113, "3500").value, 3000);   // above max first
    EXPECT_EQ(e.Encode(0x1113, "2000").value, 4000);   // not above max, below min
    EXPECT_EQ(e.Encode(0x1113, "-2000").value, 4000);  // min only: raised to the minimum
}
