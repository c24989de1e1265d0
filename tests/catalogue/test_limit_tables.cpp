// Limit tables: Clamp, the starting ranges, which entries a fill writes, the maximum-frequency
// limit and every bound computed from another catalogue line's Data value.
// The catalogue order of the large model is rebuilt here from its code runs, independently
// of the fill, so that "line k" in a rule can be checked against the code it names.
// Not for finding a partner's line in a file by its address (tests/core/test_limits.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <vector>

#include "catalogue/limit_tables.h"

namespace {

using torvane::Clamp;
using torvane::DriveModel;
using torvane::FactsOf;
using torvane::FillLimitTables;
using torvane::kLargeBase;
using torvane::kLargeCatalogueLines;
using torvane::kLargeEntries;
using torvane::kSmallBase;
using torvane::kSmallCatalogueLines;
using torvane::kSmallEntries;
using torvane::LimitTable;
using torvane::SetStartingLimits;

enum Group : int { DRV, BAS, ADV, CON, IN, OUT, COM, APP, AUT, APO, PRT, M };

struct Code {
    Group g;
    int n;
};
int EntryOf(Code c) { return 0x100 * c.g + c.n; }

// Large catalogue: the codes in line order, as runs of consecutive numbers.
struct CodeRun {
    Group g;
    int first, last;
};
const CodeRun kCatalogueRuns[] = {
    {DRV, 0, 4},   {DRV, 6, 21},  {BAS, 0, 24},  {BAS, 41, 48}, {BAS, 50, 64}, {BAS, 70, 75},
    {ADV, 0, 10},  {ADV, 12, 17}, {ADV, 20, 33}, {ADV, 41, 42}, {ADV, 44, 47}, {ADV, 50, 51},
    {ADV, 60, 68}, {ADV, 70, 72}, {ADV, 74, 78}, {CON, 0, 0},   {CON, 4, 5},   {CON, 9, 13},
    {CON, 15, 16}, {CON, 18, 24}, {CON, 26, 32}, {CON, 34, 34}, {CON, 45, 49}, {CON, 51, 60},
    {CON, 62, 69}, {CON, 71, 75}, {CON, 77, 80}, {CON, 82, 83}, {IN, 0, 2},    {IN, 6, 17},
    {IN, 22, 26},  {IN, 31, 32},  {IN, 36, 47},  {IN, 52, 56},  {IN, 61, 61},  {IN, 65, 75},
    {IN, 85, 89},  {OUT, 0, 5},   {OUT, 7, 11},  {OUT, 14, 18}, {OUT, 20, 24}, {OUT, 30, 36},
    {OUT, 41, 41}, {OUT, 50, 60}, {COM, 0, 5},   {COM, 7, 8},   {COM, 10, 25}, {COM, 29, 46},
    {COM, 49, 66}, {COM, 70, 86}, {COM, 90, 90}, {COM, 94, 94}, {APP, 0, 1},   {APP, 8, 13},
    {APP, 19, 27}, {APP, 29, 32}, {APP, 34, 40}, {APP, 42, 46}, {AUT, 0, 5},   {AUT, 10, 41},
    {AUT, 43, 74}, {APO, 0, 1},   {APO, 4, 6},   {APO, 10, 14}, {APO, 21, 21}, {APO, 23, 42},
    {APO, 60, 67}, {APO, 76, 83}, {PRT, 0, 0},   {PRT, 4, 15},  {PRT, 17, 22}, {PRT, 25, 37},
    {PRT, 40, 43}, {PRT, 50, 58}, {PRT, 66, 66}, {PRT, 70, 70}, {PRT, 72, 75}, {PRT, 77, 81},
    {M, 0, 0},     {M, 4, 8},     {M, 10, 20},   {M, 25, 30},   {M, 40, 42},
};

// Entry index of every large catalogue line, line 0 first.
const std::vector<int>& LargeCatalogueEntries() {
    static const std::vector<int> entries = [] {
        std::vector<int> v;
        for (const CodeRun& r : kCatalogueRuns)
            for (int n = r.first; n <= r.last; ++n) v.push_back(EntryOf({r.g, n}));
        return v;
    }();
    return entries;
}

int LineOf(Code c) {
    const std::vector<int>& v = LargeCatalogueEntries();
    auto it = std::find(v.begin(), v.end(), EntryOf(c));
    return it == v.end() ? -1 : static_cast<int>(it - v.begin());
}

// Small model: entries 0-6 and 260-337 without 305, 326, 327 and 335; the k-th of them in
// address order belongs to catalogue line k.
const std::vector<int>& SmallLineEntries() {
    static const std::vector<int> entries = [] {
        std::vector<int> v;
        for (int e = 0; e <= 6; ++e) v.push_back(e);
        for (int e = 260; e <= 337; ++e)
            if (e != 305 && e != 326 && e != 327 && e != 335) v.push_back(e);
        return v;
    }();
    return entries;
}

// The entries whose maximum is the maximum-frequency limit:
// DRV01, DRV11, DRV20, the user V/F frequencies, the multi-step frequencies, the jump
// frequency upper limits and the other frequency parameters, and the first code of each
// four-code auto-sequence step.
std::set<int> MaximumFrequencyEntries() {
    std::set<int> s;
    auto add = [&s](Group g, std::initializer_list<int> ns) {
        for (int n : ns) s.insert(EntryOf({g, n}));
    };
    add(DRV, {1, 11, 20});
    add(BAS, {41, 43, 45, 47});
    for (int n = 50; n <= 64; ++n) add(BAS, {n});
    add(ADV, {20, 22, 26, 29, 31, 33, 44, 45, 47, 60});
    add(CON, {63, 64});
    add(IN, {1});
    add(OUT, {57, 58});
    add(APP, {38});
    for (int step = 0; step < 8; ++step) add(AUT, {10 + 4 * step, 43 + 4 * step});
    for (int n = 23; n <= 30; ++n) add(APO, {n});
    add(PRT, {14, 51, 53, 55, 57, 74});
    return s;
}

constexpr int32_t kSentinelMin = -1234567;
constexpr int32_t kSentinelMax = 7654321;

// One model's pair of limit tables, owned here, every entry at a sentinel until something
// writes it.
struct Tables {
    std::vector<int32_t> min, max;

    explicit Tables(DriveModel model)
        : min(static_cast<size_t>(FactsOf(model).tableEntries), kSentinelMin),
          max(static_cast<size_t>(FactsOf(model).tableEntries), kSentinelMax) {}
    LimitTable View() { return {min.data(), max.data()}; }
};

// What a file says of each catalogue line of a model: entry k is the Data value of the
// line for the register of catalogue line k.
using Values = std::vector<std::optional<int32_t>>;

// A whole file of the model in catalogue order: every catalogue register has its line, and
// every Data value is 0 until a test sets it.
Values CompleteFile(DriveModel model) { return Values(FactsOf(model).addresses.size(), 0); }

// The tables as OPEN leaves them: the starting limits, then the fill from the file's values.
Tables Filled(DriveModel model, const Values& values) {
    Tables t(model);
    SetStartingLimits(model, t.View());
    FillLimitTables(model, values, t.View());
    return t;
}

std::set<int> ChangedFrom(const std::vector<int32_t>& a, int32_t sentinel) {
    std::set<int> changed;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != sentinel) changed.insert(static_cast<int>(i));
    return changed;
}

bool AllEqual(const std::vector<int32_t>& a, int32_t v) {
    return std::all_of(a.begin(), a.end(), [v](int32_t x) { return x == v; });
}

int32_t LargeMin(const Tables& t, Code c) { return t.min[EntryOf(c)]; }
int32_t LargeMax(const Tables& t, Code c) { return t.max[EntryOf(c)]; }

TEST(Clamp, LowerBoundIsTestedFirst) {
    constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();
    constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();
    struct Case {
        int32_t lo, hi, v, expected;
    };
    const Case cases[] = {
        {0, 10, 5, 5},
        {0, 10, 0, 0},
        {0, 10, 10, 10},
        {0, 10, -1, 0},
        {0, 10, 11, 10},
        {-1000, 0, -1001, -1000},
        {-1000, 0, 1, 0},
        {kIntMin, kIntMax, kIntMin, kIntMin},
        {0, 0, kIntMax, 0},
        // lo > hi: below lo gives lo, anything else gives hi.
        {4000, 3000, 3999, 4000},
        {4000, 3000, 3500, 4000},
        {4000, 3000, 4000, 3000},
        {4000, 3000, 9000, 3000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Clamp(c.lo, c.hi, c.v), c.expected) << c.lo << ".." << c.hi << " v=" << c.v;
}

TEST(LimitTables, StartingLimitsSetEveryEntryOfTheModel) {
    struct Case {
        DriveModel model;
        int entries;
        int32_t min, max;
    };
    const Case cases[] = {
        {DriveModel::kLarge, kLargeEntries, -30000, 30000},
        {DriveModel::kSmall, kSmallEntries, 0, 60000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FactsOf(c.model).label);
        Tables t(c.model);
        ASSERT_EQ(t.min.size(), static_cast<size_t>(c.entries));
        SetStartingLimits(c.model, t.View());
        EXPECT_TRUE(AllEqual(t.min, c.min));
        EXPECT_TRUE(AllEqual(t.max, c.max));
    }
}

// Every catalogue code except APP46 and APO37, plus IN62 which has no catalogue line; both
// bounds of each, whether or not the file has the partners of the computed bounds.
TEST(LargeLimits, WritesExactlyTheListedEntries) {
    ASSERT_EQ(LargeCatalogueEntries().size(), 597u);
    std::set<int> expected(LargeCatalogueEntries().begin(), LargeCatalogueEntries().end());
    expected.erase(EntryOf({APP, 46}));
    expected.erase(EntryOf({APO, 37}));
    expected.insert(EntryOf({IN, 62}));
    ASSERT_EQ(expected.size(), 596u);

    Values complete = CompleteFile(DriveModel::kLarge);
    complete[19] = 5000;
    for (const Values& values : {Values{}, complete}) {
        SCOPED_TRACE(values.empty() ? "no partners" : "a complete file");
        Tables t(DriveModel::kLarge);
        FillLimitTables(DriveModel::kLarge, values, t.View());
        EXPECT_EQ(ChangedFrom(t.min, kSentinelMin), expected);
        EXPECT_EQ(ChangedFrom(t.max, kSentinelMax), expected);
    }
}

TEST(LargeLimits, AddressesWithoutAFillKeepOrGetTheirRange) {
    const Tables t = Filled(DriveModel::kLarge, Values(kLargeCatalogueLines, 777));
    struct Case {
        uint16_t address;
        int32_t min, max;
    };
    const Case cases[] = {
        {0x182D, -30000, 30000},  // APP46
        {0x1A24, -30000, 30000},  // APO37
        {0x153D, 4, 1000},        // IN62
    };
    for (const Case& c : cases) {
        EXPECT_EQ(t.min[c.address - kLargeBase], c.min) << std::hex << c.address;
        EXPECT_EQ(t.max[c.address - kLargeBase], c.max) << std::hex << c.address;
    }
}

// Line 19 at 5000 makes exactly the 68 listed entries end at 5000; changing line 19 moves
// those maximums and nothing else.
TEST(LargeLimits, MaximumFrequencyBoundsExactlyTheListedEntries) {
    const std::set<int> fEntries = MaximumFrequencyEntries();
    ASSERT_EQ(fEntries.size(), 68u);

    Values values = CompleteFile(DriveModel::kLarge);
    values[19] = 5000;
    const Tables a = Filled(DriveModel::kLarge, values);
    values[19] = 4321;
    const Tables b = Filled(DriveModel::kLarge, values);

    std::set<int> moved;
    for (size_t e = 0; e < a.max.size(); ++e) {
        if (a.max[e] != b.max[e]) moved.insert(static_cast<int>(e));
        EXPECT_EQ(a.min[e], b.min[e]) << "entry " << e;
    }
    EXPECT_EQ(moved, fEntries);
    for (int e : fEntries) EXPECT_EQ(a.max[e], 5000) << "entry " << e;
    EXPECT_EQ(LargeMin(a, {DRV, 20}), 4000);
    EXPECT_EQ(LargeMax(a, {DRV, 20}), 5000);
}

TEST(LargeLimits, MaximumFrequencyIsLine19HeldTo0To6000) {
    struct Case {
        int32_t line19, f;
    };
    const Case cases[] = {{7000, 6000}, {6001, 6000}, {6000, 6000}, {3000, 3000},
                          {0, 0},       {-1, 0},      {-30000, 0}};
    for (const Case& c : cases) {
        Values values = CompleteFile(DriveModel::kLarge);
        values[19] = c.line19;
        const Tables t = Filled(DriveModel::kLarge, values);
        for (int e : MaximumFrequencyEntries())
            ASSERT_EQ(t.max[e], c.f) << "line 19 = " << c.line19 << ", entry " << e;
    }
}

// APP34's maximum is line 18 (DRV19) held to DRV20's range 4000..F; with F below 4000 the
// lower bound wins only for values below 4000.
TEST(LargeLimits, App34MaximumIsLine18HeldToDrv20Range) {
    struct Case {
        int32_t line19, line18, app34Max;
    };
    const Case cases[] = {
        {3000, 3999, 4000}, {3000, -5, 4000},  {3000, 4000, 3000}, {3000, 9000, 3000},
        {5000, 4500, 4500}, {5000, 100, 4000}, {5000, 7000, 5000}, {7000, 6500, 6000},
    };
    for (const Case& c : cases) {
        Values values = CompleteFile(DriveModel::kLarge);
        values[19] = c.line19;
        values[18] = c.line18;
        const Tables t = Filled(DriveModel::kLarge, values);
        EXPECT_EQ(LargeMax(t, {APP, 34}), c.app34Max)
            << "line 19 = " << c.line19 << ", line 18 = " << c.line18;
        EXPECT_EQ(LargeMin(t, {APP, 34}), 0);
    }
    Values values = CompleteFile(DriveModel::kLarge);
    values[19] = 3000;
    const Tables t = Filled(DriveModel::kLarge, values);
    EXPECT_EQ(LargeMin(t, {DRV, 20}), 4000);
    EXPECT_EQ(LargeMax(t, {DRV, 20}), 3000);
}

// Each computed bound reads the Data value of its partner's catalogue line and, where
// clamped, holds it to the partner's own range. The other bound stays fixed.
TEST(LargeLimits, ComputedBoundsFollowTheirPartnerLine) {
    constexpr bool kMin = true, kMax = false;
    constexpr bool kClamped = true, kUnclamped = false;
    constexpr int32_t F = 6000;  // line 19 is set to 6000 below
    struct Row {
        Code target;
        bool computesMin;
        Code partner;
        int partnerLine;  // the partner's catalogue line, as the rule states it
        bool clamped;
        int32_t lo, hi;  // the partner's range, when clamped
        int32_t otherBound;
    };
    const Row rows[] = {
        {{ADV, 17}, kMin, {BAS, 2}, 23, kClamped, 1, 1000, 6000},
        {{ADV, 26}, kMin, {ADV, 25}, 97, kClamped, 0, 6000, F},
        {{ADV, 29}, kMin, {ADV, 28}, 100, kClamped, 0, 1500, F},
        {{ADV, 31}, kMin, {ADV, 30}, 102, kClamped, 0, 2500, F},
        {{ADV, 33}, kMin, {ADV, 32}, 104, kClamped, 0, 3500, F},
        {{ADV, 68}, kMax, {ADV, 67}, 121, kUnclamped, 0, 0, -10000},
        {{CON, 79}, kMin, {CON, 78}, 185, kClamped, 1100, 1400, 1450},
        {{CON, 83}, kMax, {CON, 82}, 188, kClamped, 0, 1000, 0},
        {{IN, 10}, kMin, {IN, 8}, 195, kClamped, 0, 1000, 1000},
        {{IN, 14}, kMax, {IN, 12}, 199, kClamped, -1000, 0, -1000},
        {{IN, 25}, kMin, {IN, 23}, 206, kClamped, 0, 2000, 2000},
        {{IN, 40}, kMin, {IN, 38}, 214, kClamped, 0, 1000, 1000},
        {{IN, 44}, kMax, {IN, 42}, 218, kClamped, -1000, 0, -1000},
        {{IN, 55}, kMin, {IN, 53}, 225, kClamped, 0, 2000, 2000},
        {{PRT, 43}, kMax, {PRT, 42}, 549, kClamped, 120, 200, 50},
        {{PRT, 53}, kMin, {PRT, 53}, 554, kUnclamped, 0, 0, F},
        {{PRT, 55}, kMin, {PRT, 56}, 557, kUnclamped, 0, 0, F},
        {{PRT, 57}, kMin, {PRT, 58}, 559, kUnclamped, 0, 0, F},
        {{M, 30}, kMax, {M, 29}, 592, kUnclamped, 0, 0, 50},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "entry " << EntryOf(r.target));
        ASSERT_EQ(LineOf(r.partner), r.partnerLine);
        const std::vector<int32_t> probes =
            r.clamped ? std::vector<int32_t>{r.lo - 5, r.lo, r.lo + 1, r.hi - 1, r.hi, r.hi + 500}
                      : std::vector<int32_t>{-12345, 0, 99999};
        for (int32_t v : probes) {
            Values values = CompleteFile(DriveModel::kLarge);
            values[19] = 6000;
            values[r.partnerLine] = v;
            const Tables t = Filled(DriveModel::kLarge, values);
            const int32_t expected = !r.clamped ? v : v < r.lo ? r.lo : v > r.hi ? r.hi : v;
            const int32_t computed = r.computesMin ? LargeMin(t, r.target) : LargeMax(t, r.target);
            const int32_t other = r.computesMin ? LargeMax(t, r.target) : LargeMin(t, r.target);
            EXPECT_EQ(computed, expected) << "line " << r.partnerLine << " = " << v;
            EXPECT_EQ(other, r.otherBound) << "line " << r.partnerLine << " = " << v;
        }
    }
}

TEST(SmallLimits, WritesExactly81Entries) {
    ASSERT_EQ(SmallLineEntries().size(), 81u);
    ASSERT_EQ(SmallLineEntries()[19], 0xD20F - kSmallBase);
    const std::set<int> expected(SmallLineEntries().begin(), SmallLineEntries().end());

    Values values = CompleteFile(DriveModel::kSmall);
    values[19] = 6000;
    Tables t(DriveModel::kSmall);
    FillLimitTables(DriveModel::kSmall, values, t.View());
    EXPECT_EQ(ChangedFrom(t.min, kSentinelMin), expected);
    EXPECT_EQ(ChangedFrom(t.max, kSentinelMax), expected);
}

TEST(SmallLimits, AddressesWithoutALineKeepTheStartingRange) {
    const Tables t = Filled(DriveModel::kSmall, Values(kSmallCatalogueLines, 777));
    for (uint16_t address : {0xD230, 0xD245, 0xD246, 0xD24E}) {
        EXPECT_EQ(t.min[address - kSmallBase], 0) << std::hex << address;
        EXPECT_EQ(t.max[address - kSmallBase], 60000) << std::hex << address;
    }
}

// M (line 19) is the maximum of exactly eleven lines and S (line 21) the minimum of exactly
// three, both unclamped: compare two fills that differ only in lines 19 and 21.
TEST(SmallLimits, MaximumAndStartFrequencyRowsTakeLines19And21AsTheyAre) {
    const std::set<int> mLines = {0, 5, 6, 18, 33, 34, 53, 61, 64, 75, 76};
    const std::set<int> sLines = {12, 34, 54};
    Values values = CompleteFile(DriveModel::kSmall);
    values[19] = 70000;
    values[21] = 9000;
    const Tables a = Filled(DriveModel::kSmall, values);
    values[19] = -5;
    values[21] = 123;
    const Tables b = Filled(DriveModel::kSmall, values);

    std::set<int> maxMoved, minMoved;
    const std::vector<int>& entries = SmallLineEntries();
    for (int line = 0; line < static_cast<int>(entries.size()); ++line) {
        const int e = entries[line];
        if (a.max[e] != b.max[e]) maxMoved.insert(line);
        if (a.min[e] != b.min[e]) minMoved.insert(line);
    }
    EXPECT_EQ(maxMoved, mLines);
    EXPECT_EQ(minMoved, sLines);
    for (int line : mLines) {
        const int e = entries[line];
        EXPECT_EQ(a.max[e], 70000) << "line " << line;
        EXPECT_EQ(b.max[e], -5) << "line " << line;
    }
    for (int line : sLines) EXPECT_EQ(a.min[entries[line]], 9000) << "line " << line;
}

TEST(SmallLimits, InputRangeRowsTakeTheirPartnerLineUnclamped) {
    constexpr int32_t M = 6000;  // line 19
    struct Row {
        int line;
        bool computesMin;
        int partnerLine;
        int32_t otherBound;
    };
    const Row rows[] = {
        {53, true, 55, M},  {58, false, 60, 0},   {60, true, 58, 1000},
        {63, false, 65, 0}, {65, true, 63, 1000},
    };
    for (const Row& r : rows) {
        for (int32_t v : {-7, 0, 65000}) {
            Values values = CompleteFile(DriveModel::kSmall);
            values[19] = M;
            values[r.partnerLine] = v;
            const Tables t = Filled(DriveModel::kSmall, values);
            const int e = SmallLineEntries()[r.line];
            const int32_t computed = r.computesMin ? t.min[e] : t.max[e];
            const int32_t other = r.computesMin ? t.max[e] : t.min[e];
            EXPECT_EQ(computed, v) << "line " << r.line << ", line " << r.partnerLine << " = " << v;
            EXPECT_EQ(other, r.otherBound) << "line " << r.line;
        }
    }
}

}  // namespace
