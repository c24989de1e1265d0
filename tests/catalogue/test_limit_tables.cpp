// Limit tables: Clamp, the starting ranges, which entries a fill writes, the maximum-frequency
// limit and every bound computed from another line's Data value.
// The catalogue order of the large model is rebuilt here from its code runs, independently
// of the fill, so that "line k" in a rule can be checked against the code it names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <span>
#include <vector>

#include "catalogue/limit_tables.h"
#include "core/transfer_state.h"

namespace {

using torvane::Clamp;
using torvane::FillLimitTables;
using torvane::kLargeBase;
using torvane::kLargeEntries;
using torvane::kSmallBase;
using torvane::kSmallEntries;
using torvane::SetStartingLimits;
using torvane::TransferState;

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

void FillWithSentinels(TransferState& s) {
    std::fill(std::begin(s.m_nLargeMin), std::end(s.m_nLargeMin), kSentinelMin);
    std::fill(std::begin(s.m_nLargeMax), std::end(s.m_nLargeMax), kSentinelMax);
    std::fill(std::begin(s.m_nSmallMin), std::end(s.m_nSmallMin), kSentinelMin);
    std::fill(std::begin(s.m_nSmallMax), std::end(s.m_nSmallMax), kSentinelMax);
}

std::set<int> ChangedFrom(const int32_t* a, int count, int32_t sentinel) {
    std::set<int> changed;
    for (int i = 0; i < count; ++i)
        if (a[i] != sentinel) changed.insert(i);
    return changed;
}

bool AllEqual(const int32_t* a, int count, int32_t v) {
    return std::all_of(a, a + count, [v](int32_t x) { return x == v; });
}

// The opened file is a whole one of the model, in catalogue order: line k names the
// register of catalogue line k, so "the Data value of line k" is that register's.
void AsCompleteFile(TransferState& s, bool large) {
    const auto addresses =
        torvane::FactsOf(large ? torvane::DriveModel::kLarge : torvane::DriveModel::kSmall)
            .addresses;
    for (int k = 0; k < torvane::kDataEntries; ++k)
        s.m_nLineAddress[k] =
            k < static_cast<int>(addresses.size()) ? addresses[k] : torvane::kNoAddress;
}

// A state as OPEN leaves it before the fill: starting limits and the given model flag, and
// a whole file of that model.
std::unique_ptr<TransferState> Opened(bool large) {
    auto s = std::make_unique<TransferState>();
    SetStartingLimits(*s);
    s->m_bLargeModel = large ? 1 : 0;
    s->m_bSmallModel = large ? 0 : 1;
    AsCompleteFile(*s, large);
    return s;
}

int32_t LargeMin(const TransferState& s, Code c) { return s.m_nLargeMin[EntryOf(c)]; }
int32_t LargeMax(const TransferState& s, Code c) { return s.m_nLargeMax[EntryOf(c)]; }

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

TEST(LimitTables, StartingLimitsSetEveryEntryOfBothModels) {
    auto s = std::make_unique<TransferState>();
    FillWithSentinels(*s);
    SetStartingLimits(*s);
    EXPECT_TRUE(AllEqual(s->m_nLargeMin, kLargeEntries, -30000));
    EXPECT_TRUE(AllEqual(s->m_nLargeMax, kLargeEntries, 30000));
    EXPECT_TRUE(AllEqual(s->m_nSmallMin, kSmallEntries, 0));
    EXPECT_TRUE(AllEqual(s->m_nSmallMax, kSmallEntries, 60000));
}

TEST(LimitTables, FillWithNeitherFlagChangesNothing) {
    auto s = std::make_unique<TransferState>();
    FillWithSentinels(*s);
    for (int k = 0; k < torvane::kDataEntries; ++k) s->m_nData[k] = 1000 + k;
    FillLimitTables(*s);
    EXPECT_TRUE(AllEqual(s->m_nLargeMin, kLargeEntries, kSentinelMin));
    EXPECT_TRUE(AllEqual(s->m_nLargeMax, kLargeEntries, kSentinelMax));
    EXPECT_TRUE(AllEqual(s->m_nSmallMin, kSmallEntries, kSentinelMin));
    EXPECT_TRUE(AllEqual(s->m_nSmallMax, kSmallEntries, kSentinelMax));
}

// Every catalogue code except APP46 and APO37, plus IN62 which has no catalogue line; both
// bounds of each; nothing of the small model; and large wins when both flags are set.
TEST(LargeLimits, WritesExactlyTheListedEntries) {
    ASSERT_EQ(LargeCatalogueEntries().size(), 597u);
    std::set<int> expected(LargeCatalogueEntries().begin(), LargeCatalogueEntries().end());
    expected.erase(EntryOf({APP, 46}));
    expected.erase(EntryOf({APO, 37}));
    expected.insert(EntryOf({IN, 62}));
    ASSERT_EQ(expected.size(), 596u);

    for (int bothFlags = 0; bothFlags <= 1; ++bothFlags) {
        SCOPED_TRACE(bothFlags ? "both flags" : "large flag");
        auto s = std::make_unique<TransferState>();
        FillWithSentinels(*s);
        s->m_bLargeModel = 1;
        s->m_bSmallModel = bothFlags;
        s->m_nData[19] = 5000;
        FillLimitTables(*s);
        EXPECT_EQ(ChangedFrom(s->m_nLargeMin, kLargeEntries, kSentinelMin), expected);
        EXPECT_EQ(ChangedFrom(s->m_nLargeMax, kLargeEntries, kSentinelMax), expected);
        EXPECT_TRUE(AllEqual(s->m_nSmallMin, kSmallEntries, kSentinelMin));
        EXPECT_TRUE(AllEqual(s->m_nSmallMax, kSmallEntries, kSentinelMax));
    }
}

TEST(LargeLimits, AddressesWithoutAFillKeepOrGetTheirRange) {
    auto s = Opened(true);
    for (int k = 0; k < torvane::kDataEntries; ++k) s->m_nData[k] = 777;
    FillLimitTables(*s);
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
        EXPECT_EQ(s->m_nLargeMin[c.address - kLargeBase], c.min) << std::hex << c.address;
        EXPECT_EQ(s->m_nLargeMax[c.address - kLargeBase], c.max) << std::hex << c.address;
    }
}

// Line 19 at 5000 makes exactly the 68 listed entries end at 5000; changing line 19 moves
// those maximums and nothing else.
TEST(LargeLimits, MaximumFrequencyBoundsExactlyTheListedEntries) {
    const std::set<int> fEntries = MaximumFrequencyEntries();
    ASSERT_EQ(fEntries.size(), 68u);

    auto a = Opened(true);
    a->m_nData[19] = 5000;
    FillLimitTables(*a);
    auto b = Opened(true);
    b->m_nData[19] = 4321;
    FillLimitTables(*b);

    std::set<int> moved;
    for (int e = 0; e < kLargeEntries; ++e) {
        if (a->m_nLargeMax[e] != b->m_nLargeMax[e]) moved.insert(e);
        EXPECT_EQ(a->m_nLargeMin[e], b->m_nLargeMin[e]) << "entry " << e;
    }
    EXPECT_EQ(moved, fEntries);
    for (int e : fEntries) EXPECT_EQ(a->m_nLargeMax[e], 5000) << "entry " << e;
    EXPECT_EQ(LargeMin(*a, {DRV, 20}), 4000);
    EXPECT_EQ(LargeMax(*a, {DRV, 20}), 5000);
}

TEST(LargeLimits, MaximumFrequencyIsLine19HeldTo0To6000) {
    struct Case {
        int32_t line19, f;
    };
    const Case cases[] = {{7000, 6000}, {6001, 6000}, {6000, 6000}, {3000, 3000},
                          {0, 0},       {-1, 0},      {-30000, 0}};
    for (const Case& c : cases) {
        auto s = Opened(true);
        s->m_nData[19] = c.line19;
        FillLimitTables(*s);
        for (int e : MaximumFrequencyEntries())
            ASSERT_EQ(s->m_nLargeMax[e], c.f) << "line 19 = " << c.line19 << ", entry " << e;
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
        auto s = Opened(true);
        s->m_nData[19] = c.line19;
        s->m_nData[18] = c.line18;
        FillLimitTables(*s);
        EXPECT_EQ(LargeMax(*s, {APP, 34}), c.app34Max)
            << "line 19 = " << c.line19 << ", line 18 = " << c.line18;
        EXPECT_EQ(LargeMin(*s, {APP, 34}), 0);
    }
    auto s = Opened(true);
    s->m_nData[19] = 3000;
    FillLimitTables(*s);
    EXPECT_EQ(LargeMin(*s, {DRV, 20}), 4000);
    EXPECT_EQ(LargeMax(*s, {DRV, 20}), 3000);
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
            auto s = Opened(true);
            s->m_nData[19] = 6000;
            s->m_nData[r.partnerLine] = v;
            FillLimitTables(*s);
            const int32_t expected = !r.clamped ? v : v < r.lo ? r.lo : v > r.hi ? r.hi : v;
            const int32_t computed =
                r.computesMin ? LargeMin(*s, r.target) : LargeMax(*s, r.target);
            const int32_t other = r.computesMin ? LargeMax(*s, r.target) : LargeMin(*s, r.target);
            EXPECT_EQ(computed, expected) << "line " << r.partnerLine << " = " << v;
            EXPECT_EQ(other, r.otherBound) << "line " << r.partnerLine << " = " << v;
        }
    }
}

TEST(SmallLimits, WritesExactly81EntriesAndNothingOfTheLargeModel) {
    ASSERT_EQ(SmallLineEntries().size(), 81u);
    ASSERT_EQ(SmallLineEntries()[19], 0xD20F - kSmallBase);
    const std::set<int> expected(SmallLineEntries().begin(), SmallLineEntries().end());

    auto s = std::make_unique<TransferState>();
    FillWithSentinels(*s);
    s->m_bSmallModel = 1;
    s->m_nData[19] = 6000;
    FillLimitTables(*s);
    EXPECT_EQ(ChangedFrom(s->m_nSmallMin, kSmallEntries, kSentinelMin), expected);
    EXPECT_EQ(ChangedFrom(s->m_nSmallMax, kSmallEntries, kSentinelMax), expected);
    EXPECT_TRUE(AllEqual(s->m_nLargeMin, kLargeEntries, kSentinelMin));
    EXPECT_TRUE(AllEqual(s->m_nLargeMax, kLargeEntries, kSentinelMax));
}

TEST(SmallLimits, AddressesWithoutALineKeepTheStartingRange) {
    auto s = Opened(false);
    for (int k = 0; k < torvane::kDataEntries; ++k) s->m_nData[k] = 777;
    FillLimitTables(*s);
    for (uint16_t address : {0xD230, 0xD245, 0xD246, 0xD24E}) {
        EXPECT_EQ(s->m_nSmallMin[address - kSmallBase], 0) << std::hex << address;
        EXPECT_EQ(s->m_nSmallMax[address - kSmallBase], 60000) << std::hex << address;
    }
}

// M (line 19) is the maximum of exactly eleven lines and S (line 21) the minimum of exactly
// three, both unclamped: compare two fills that differ only in lines 19 and 21.
TEST(SmallLimits, MaximumAndStartFrequencyRowsTakeLines19And21AsTheyAre) {
    const std::set<int> mLines = {0, 5, 6, 18, 33, 34, 53, 61, 64, 75, 76};
    const std::set<int> sLines = {12, 34, 54};
    auto a = Opened(false);
    a->m_nData[19] = 70000;
    a->m_nData[21] = 9000;
    FillLimitTables(*a);
    auto b = Opened(false);
    b->m_nData[19] = -5;
    b->m_nData[21] = 123;
    FillLimitTables(*b);

    std::set<int> maxMoved, minMoved;
    const std::vector<int>& entries = SmallLineEntries();
    for (int line = 0; line < static_cast<int>(entries.size()); ++line) {
        const int e = entries[line];
        if (a->m_nSmallMax[e] != b->m_nSmallMax[e]) maxMoved.insert(line);
        if (a->m_nSmallMin[e] != b->m_nSmallMin[e]) minMoved.insert(line);
    }
    EXPECT_EQ(maxMoved, mLines);
    EXPECT_EQ(minMoved, sLines);
    for (int line : mLines) {
        EXPECT_EQ(a->m_nSmallMax[entries[line]], 70000) << "line " << line;
        EXPECT_EQ(b->m_nSmallMax[entries[line]], -5) << "line " << line;
    }
    for (int line : sLines) EXPECT_EQ(a->m_nSmallMin[entries[line]], 9000) << "line " << line;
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
            auto s = Opened(false);
            s->m_nData[19] = M;
            s->m_nData[r.partnerLine] = v;
            FillLimitTables(*s);
            const int e = SmallLineEntries()[r.line];
            const int32_t computed = r.computesMin ? s->m_nSmallMin[e] : s->m_nSmallMax[e];
            const int32_t other = r.computesMin ? s->m_nSmallMax[e] : s->m_nSmallMin[e];
            EXPECT_EQ(computed, v) << "line " << r.line << ", line " << r.partnerLine << " = " << v;
            EXPECT_EQ(other, r.otherBound) << "line " << r.line;
        }
    }
}

// OPEN guesses the large model and fills it; detection then finds the small model and fills
// that. The large tables keep what the first fill wrote.
TEST(LimitTables, RefillingTheOtherModelKeepsTheFirstModelsTables) {
    auto s = Opened(true);
    AsCompleteFile(*s, false);  // a small-model file long enough to be taken for a large one
    for (int k = 0; k < torvane::kDataEntries; ++k) s->m_nData[k] = (k * 37) % 5000;
    FillLimitTables(*s);
    const std::vector<int32_t> largeMin(s->m_nLargeMin, s->m_nLargeMin + kLargeEntries);
    const std::vector<int32_t> largeMax(s->m_nLargeMax, s->m_nLargeMax + kLargeEntries);

    s->m_bLargeModel = 0;
    s->m_bSmallModel = 1;
    FillLimitTables(*s);
    EXPECT_EQ(std::vector<int32_t>(s->m_nLargeMin, s->m_nLargeMin + kLargeEntries), largeMin);
    EXPECT_EQ(std::vector<int32_t>(s->m_nLargeMax, s->m_nLargeMax + kLargeEntries), largeMax);
    EXPECT_EQ(s->m_nSmallMax[0xD0FF - kSmallBase], s->m_nData[19]);
}

}  // namespace

// Bounds follow the partner register's address, wherever its line is, and only this file's.
// Without the partner the bound is the widest the partner's own range allows.
TEST(LimitTables, ComputedBoundsWithoutTheirPartnerAreTheWidestItsRangeAllows) {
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
    for (bool isLarge : {true, false}) {
        auto s = Opened(isLarge);
        // The file has lines, but none for a catalogue register; an earlier file's values
        // are gone.
        for (int k = 0; k < torvane::kDataEntries; ++k) {
            s->m_nData[k] = 12345;
            s->m_nLineAddress[k] = 0x0100 + k;
        }
        FillLimitTables(*s);
        for (const Bound& b :
             isLarge ? std::span<const Bound>(large) : std::span<const Bound>(small)) {
            const int e = b.address - (isLarge ? kLargeBase : kSmallBase);
            const int32_t got = isLarge ? (b.min ? s->m_nLargeMin[e] : s->m_nLargeMax[e])
                                        : (b.min ? s->m_nSmallMin[e] : s->m_nSmallMax[e]);
            EXPECT_EQ(got, b.expected) << std::hex << b.address;
        }
    }
}

TEST(LimitTables, APartnerIsFoundByItsAddressWhereverItsLineIs) {
    auto s = Opened(true);
    for (int k = 0; k < torvane::kDataEntries; ++k) s->m_nLineAddress[k] = torvane::kNoAddress;
    // Line 0 is DRV20 (0x1113) at 5000; line 19 is IN01, whose value means nothing to F.
    s->m_nLineAddress[0] = 0x1113;
    s->m_nData[0] = 5000;
    s->m_nLineAddress[19] = 0x1500;
    s->m_nData[19] = 100;
    // The same register twice: the later line counts, as it does in the drive.
    s->m_nLineAddress[3] = 0x1201;  // BAS02, partner of ADV17's minimum
    s->m_nData[3] = 7;
    s->m_nLineAddress[4] = 0x1201;
    s->m_nData[4] = 9;
    FillLimitTables(*s);
    EXPECT_EQ(LargeMax(*s, {DRV, 1}), 5000);
    EXPECT_EQ(LargeMax(*s, {DRV, 20}), 5000);
    EXPECT_EQ(LargeMin(*s, {ADV, 17}), 9);
}
