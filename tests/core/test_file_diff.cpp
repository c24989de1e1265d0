// Two parameter files compared offline: what counts as the same value, registers only one
// file has, the order and the labels.
#include <gtest/gtest.h>

#include "catalogue/catalogue.h"
#include "core/file_diff.h"

using namespace torvane;

namespace {

FileDiff Diff(const std::string& a, const std::string& b) {
    return DiffFiles(CParameterFile(a, "a.csv"), CParameterFile(b, "b.csv"));
}

}  // namespace

TEST(FileDiff, SameBitsAreTheSameValueWhateverTheirSpelling) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"0100", "00100", true},   // four or five digits, one number
        {"-0001", "65535", true},  // a negative value and its two's complement
        {"0100", "0101", false},
        {"x12", "x12", true},  // no form at all: compared as written
        {"x12", "x13", false},
        {"0012", "12", false},  // "12" is no form; it is not the number 12
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        const FileDiff diff = Diff(std::string("ID:01,Addr:1100,Data:") + c.a + ",x\r\n",
                                   std::string("ID:01,Addr:1100,Data:") + c.b + ",x\r\n");
        EXPECT_EQ(diff.registers, 1u);
        EXPECT_EQ(diff.differences.empty(), c.same);
    }
    // At a hex-form register the same digits are the same bits, in either case.
    EXPECT_TRUE(
        Diff("ID:01,Addr:1633,Data:1A2B\r\n", "ID:01,Addr:1633,Data:1a2b\r\n").differences.empty());
}

TEST(FileDiff, ListsRegistersOfOneFileInAddressOrderWithCatalogueLabels) {
    const FileDiff diff = Diff(
        // Out of order, a repeated address (the first line counts) and a header line.
        "Header\r\nID:01,Addr:1103,Data:0999,own label\r\nID:01,Addr:1100,Data:0001\r\n"
        "ID:01,Addr:1100,Data:0777\r\nID:01,Addr:BEEF,Data:0007,,not in the catalogue\r\n",
        "ID:01,Addr:1100,Data:0001\r\nID:01,Addr:1103,Data:0895\r\nID:01,Addr:1104,Data:0003\r\n");
    ASSERT_EQ(diff.differences.size(), 3u);
    EXPECT_EQ(diff.registers, 4u);
    EXPECT_EQ(diff.OnlyInOlder(), 1u);
    EXPECT_EQ(diff.OnlyInNewer(), 1u);

    const FileDifference& changed = diff.differences[0];
    EXPECT_EQ(changed.address, 0x1103);
    EXPECT_EQ(changed.label, CatalogueLabel(DriveModel::kLarge, 4));  // not the file's own
    EXPECT_EQ(changed.older, "0999");
    EXPECT_EQ(changed.newer, "0895");

    EXPECT_EQ(diff.differences[1].address, 0x1104);
    EXPECT_EQ(diff.differences[1].older, std::nullopt);
    EXPECT_EQ(diff.differences[1].newer, "0003");

    // A register the catalogue lacks keeps the file's label.
    EXPECT_EQ(diff.differences[2].address, 0xBEEF);
    EXPECT_EQ(diff.differences[2].label, ",,not in the catalogue");
    EXPECT_EQ(diff.differences[2].newer, std::nullopt);
}
