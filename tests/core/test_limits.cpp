// The limits of one model for one opened file: how LimitsFor finds a computed bound's partner
// among the file's lines, by its register address, and what a bound is when it finds none.
// Not for the ranges and rules themselves (tests/catalogue/test_limit_tables.cpp).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <utility>

#include "catalogue/model.h"
#include "core/limits.h"
#include "core/parameter_file.h"

namespace torvane {
namespace {

std::string Line(uint16_t address, const std::string& data) {
    char head[32];
    std::snprintf(head, sizeof head, "ID:01,Addr:%04X,Data:", address);
    return head + data + ",x\r\n";
}

ModelLimits LimitsOf(DriveModel model, std::string text) {
    return LimitsFor(model, CParameterFile(std::move(text), "x.csv"));
}

// Without the partner the bound is the widest the partner's own range allows: a file with
// no line for any catalogue register, and one whose catalogue lines hold no decimal value.
TEST(Limits, ComputedBoundsWithoutTheirPartnerAreTheWidestItsRangeAllows) {
    struct Bound {
        uint16_t address;
        bool min;
        int32_t expected;
    };
    const Bound large[] = {
        {0x1100, false, 6000},   // DRV01 up to F, which is 6000 without DRV20
        {0x1113, false, 6000},   // DRV20
        {0x1310, true, 1},       // ADV17 from BAS02, held to 1..1000
        {0x1319, true, 0},       // ADV26 from ADV25
        {0x131C, true, 0},       // ADV29 from ADV28
        {0x1343, false, 10000},  // ADV68 from ADV67 (1000..10000), unclamped
        {0x144E, true, 1100},    // CON79 from CON78
        {0x1452, false, 1000},   // CON83 from CON82
        {0x1509, true, 0},       // IN10 from IN08
        {0x150D, false, 0},      // IN14 from IN12
        {0x152B, false, 0},      // IN44 from IN42
        {0x1821, false, 6000},   // APP34 from DRV19, held to DRV20's 4000..F
        {0x1B2A, false, 200},    // PRT43 from PRT42
        {0x1B36, true, 30},      // PRT55 from PRT56 (30..250)
        {0x1B38, true, 30},      // PRT57 from PRT58
        {0x1C1D, false, 200},    // M30 from M29 (100..200)
    };
    const Bound small[] = {
        {0xD0FF, false, 12000},  // M lines from 최대주파수 (4000..12000)
        {0xD21E, true, 10},      // S lines from 시작주파수 (10..1000)
        {0xD232, true, 0},       // from line 55 (0..15)
        {0xD237, false, 1000},   // from line 60 (..1000)
        {0xD239, true, 0},       // from line 58 (0..)
        {0xD23C, false, 1000},  {0xD23E, true, 0},
    };

    // Lines, but none for a register of either model's catalogue.
    std::string otherRegisters;
    for (int k = 0; k < kLargeCatalogueLines; ++k)
        otherRegisters += Line(static_cast<uint16_t>(0x0100 + k), "12345");

    for (DriveModel model : {DriveModel::kLarge, DriveModel::kSmall}) {
        // Every catalogue register, but with Data in no decimal form: too short, too long,
        // a sign without four digits, a stray character.
        const char* const noForm[] = {"500", "123456", "-500", "50.0"};
        std::string noDecimalValue;
        int k = 0;
        for (uint16_t address : FactsOf(model).addresses)
            noDecimalValue += Line(address, noForm[k++ % 4]);

        const std::span<const Bound> bounds = model == DriveModel::kLarge
                                                  ? std::span<const Bound>(large)
                                                  : std::span<const Bound>(small);
        const struct {
            const char* name;
            const std::string& text;
        } files[] = {{"other registers", otherRegisters}, {"no decimal value", noDecimalValue}};
        for (const auto& file : files) {
            SCOPED_TRACE(testing::Message() << FactsOf(model).label << ", " << file.name);
            const ModelLimits limits = LimitsOf(model, file.text);
            for (const Bound& b : bounds) {
                ASSERT_TRUE(limits.Has(b.address)) << std::hex << b.address;
                EXPECT_EQ(b.min ? limits.Min(b.address) : limits.Max(b.address), b.expected)
                    << std::hex << b.address;
            }
        }
    }
}

TEST(Limits, APartnerIsFoundByItsAddressWhereverItsLineIs) {
    std::string lines[20];  // the ones not set below are blank
    // Line 0 is DRV20 (0x1113) at 5000; line 19 is IN01, whose value means nothing to F
    // although line 19 of the catalogue is DRV20.
    lines[0] = Line(0x1113, "5000");
    lines[19] = Line(0x1500, "0100");
    // The same register twice: the later line counts, as it does in the drive.
    lines[3] = Line(0x1201, "0007");  // BAS02, partner of ADV17's minimum
    lines[4] = Line(0x1201, "0009");
    std::string text;
    for (const std::string& line : lines) text += line.empty() ? "\r\n" : line;

    const ModelLimits limits = LimitsOf(DriveModel::kLarge, text);
    EXPECT_EQ(limits.Max(0x1100), 5000);  // DRV01
    EXPECT_EQ(limits.Max(0x1113), 5000);  // DRV20
    EXPECT_EQ(limits.Min(0x1310), 9);     // ADV17
}

}  // namespace
}  // namespace torvane
