// The registers whose values a parameter file writes in a form of their own: four
// hexadecimal digits, or an unsigned number where the high bit would otherwise make it
// negative. Not for limits (limit_tables.cpp).
#include "catalogue/registers.h"

#include <cstddef>
#include <vector>

#include "catalogue/limit_tables.h"
#include "catalogue/model.h"

namespace torvane {

namespace {

struct AddressRange {
    uint16_t first;
    uint16_t last;
};

constexpr AddressRange kHexFormRanges[] = {
    {0x1633, 0x1633}, {0x1709, 0x1718}, {0x171E, 0x172D}, {0x1732, 0x1741},
    {0x1755, 0x1755}, {0x1A3B, 0x1A42}, {0x1A4B, 0x1A53},
};

constexpr AddressRange kUnsignedRanges[] = {
    {0x1100, 0x1100}, {0x110A, 0x110A}, {0x1111, 0x1111}, {0x1113, 0x1113}, {0x1228, 0x1228},
    {0x122A, 0x122A}, {0x122C, 0x122C}, {0x122E, 0x122E}, {0x1231, 0x123F}, {0x1313, 0x1313},
    {0x1315, 0x1315}, {0x1318, 0x1319}, {0x131B, 0x1320}, {0x132B, 0x132C}, {0x132E, 0x132E},
    {0x133B, 0x133B}, {0x143E, 0x143F}, {0x1500, 0x1500}, {0x1638, 0x1639}, {0x1825, 0x1825},
    {0x1909, 0x1909}, {0x190D, 0x190D}, {0x1915, 0x1915}, {0x1919, 0x1919}, {0x191D, 0x191D},
    {0x1921, 0x1921}, {0x1925, 0x1925}, {0x192A, 0x192A}, {0x192E, 0x192E}, {0x1932, 0x1932},
    {0x1936, 0x1936}, {0x193A, 0x193A}, {0x193E, 0x193E}, {0x1942, 0x1942}, {0x1946, 0x1946},
    {0x1A1E, 0x1A1F}, {0x1B0D, 0x1B0D}, {0x1B32, 0x1B32}, {0x1B34, 0x1B36}, {0x1B38, 0x1B38},
    {0x1B49, 0x1B49}, {0x1C05, 0x1C05}, {0x1C27, 0x1C27},
};

// The ranges ascend, so the search stops at the first range past the address.
template <size_t N>
bool InRanges(const AddressRange (&ranges)[N], uint16_t address) {
    for (const AddressRange& r : ranges) {
        if (address < r.first) return false;
        if (address <= r.last) return true;
    }
    return false;
}

template <size_t N>
constexpr bool Ascending(const AddressRange (&ranges)[N]) {
    for (size_t i = 0; i < N; ++i)
        if (ranges[i].first > ranges[i].last || (i > 0 && ranges[i - 1].last >= ranges[i].first))
            return false;
    return true;
}
static_assert(Ascending(kHexFormRanges) && Ascending(kUnsignedRanges));

}  // namespace

bool IsHexFormRegister(uint16_t address) { return InRanges(kHexFormRanges, address); }

bool IsWideRegister(uint16_t address) {
    // Read off the limit tables of every model with signed values once: the static ranges
    // decide, and no computed bound reaches that high, so a fill without any file values
    // tells. The models' addresses do not overlap, so one map by address serves them all.
    static const std::vector<bool> kWide = [] {
        std::vector<bool> wide(0x10000);
        for (const ModelFacts& facts : AllModels()) {
            if (!facts.signedValues) continue;
            std::vector<int32_t> min(static_cast<size_t>(facts.tableEntries));
            std::vector<int32_t> max(min.size());
            const LimitTable table{min.data(), max.data()};
            SetStartingLimits(facts.model, table);
            FillLimitTables(facts.model, {}, table);
            for (size_t i = 0; i < max.size(); ++i)
                if (max[i] > 32767) wide[facts.base + i] = true;
        }
        return wide;
    }();
    return kWide[address];
}

bool IsUnsignedRegister(uint16_t address) {
    return InRanges(kUnsignedRanges, address) || IsWideRegister(address);
}

}  // namespace torvane
