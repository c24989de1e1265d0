// The limit tables of both drive models: starting ranges and the fill from the opened
// file's Data values. The lists below are the drive's parameter ranges, one call per code
// or run of codes. Not for the range check itself, which reads these tables elsewhere.
#include "catalogue/limit_tables.h"

#include <algorithm>
#include <optional>

namespace torvane {

int32_t Clamp(int32_t lo, int32_t hi, int32_t v) {
    if (v < lo) return lo;
    if (v > hi) return hi;
    return v;
}

void SetStartingLimits(DriveModel model, const LimitTable& table) {
    const ModelFacts& facts = FactsOf(model);
    std::fill_n(table.min, facts.tableEntries, facts.limitMin);
    std::fill_n(table.max, facts.tableEntries, facts.limitMax);
}

namespace {

// The opened file's Data value for the register of catalogue line k, if it has a line
// for that register.
std::optional<int32_t> PartnerOf(PartnerValues values, int k) {
    return static_cast<size_t>(k) < values.size() ? values[static_cast<size_t>(k)] : std::nullopt;
}

// A bound computed from a partner register's value held to the partner's own range
// lo..hi. Without the partner in the file, the bound is the widest that range allows, so
// the value is held only to static limits and the drive judges the rest.
int32_t LowerBound(int32_t lo, int32_t hi, std::optional<int32_t> partner) {
    return partner ? Clamp(lo, hi, *partner) : lo;
}
int32_t UpperBound(int32_t lo, int32_t hi, std::optional<int32_t> partner) {
    return partner ? Clamp(lo, hi, *partner) : hi;
}

// Large-model code groups. Code (g, n) has entry 0x100 * g + n, address kLargeBase + entry.
enum Group : int { DRV, BAS, ADV, CON, IN, OUT, COM, APP, AUT, APO, PRT, M };

class LargeTable {
  public:
    LargeTable(const LimitTable& table, PartnerValues values) : t_(table), values_(values) {}

    // One code.
    void Set(Group g, int n, int32_t lo, int32_t hi) {
        t_.min[Entry(g, n)] = lo;
        t_.max[Entry(g, n)] = hi;
    }
    // Every code from first to last, both included.
    void Run(Group g, int first, int last, int32_t lo, int32_t hi) {
        for (int n = first; n <= last; ++n) Set(g, n, lo, hi);
    }

    int32_t Min(Group g, int n) const { return t_.min[Entry(g, n)]; }
    int32_t Max(Group g, int n) const { return t_.max[Entry(g, n)]; }
    // The file's Data value for the register of catalogue line k, if any.
    std::optional<int32_t> Line(int k) const { return PartnerOf(values_, k); }

  private:
    static int Entry(Group g, int n) { return 0x100 * g + n; }
    const LimitTable& t_;
    PartnerValues values_;
};

// A computed bound takes the file's Data value of a partner register. Most hold it to the
// partner's range, which is always written further up in the same fill, so a partner's
// range is stated once; the few that take the value as it is say so where they are set,
// with what they take when the file has no line for the partner.
}  // namespace

void FillLargeLimits(const LimitTable& table, PartnerValues values) {
    LargeTable t(table, values);
    // Maximum frequency: line 19 is DRV20.
    const int32_t F = UpperBound(0, 6000, t.Line(19));

    t.Set(DRV, 0, 1, 99);
    t.Set(DRV, 1, 0, F);
    t.Set(DRV, 2, -1800, 1800);
    t.Run(DRV, 3, 4, 0, 6000);
    t.Set(DRV, 6, 0, 5);
    t.Run(DRV, 7, 8, 0, 9);
    t.Set(DRV, 9, 0, 5);
    t.Set(DRV, 10, 0, 1);
    t.Set(DRV, 11, 0, F);
    t.Run(DRV, 12, 13, 0, 6000);
    t.Set(DRV, 14, 0, 21);
    t.Set(DRV, 15, 0, 1);
    t.Run(DRV, 16, 17, 0, 150);
    t.Set(DRV, 18, 3000, 40000);
    t.Set(DRV, 19, 1, 1000);
    t.Set(DRV, 20, 4000, F);
    t.Set(DRV, 21, 0, 1);

    t.Set(BAS, 0, 1, 99);
    t.Set(BAS, 1, 0, 4);
    t.Set(BAS, 2, 0, 7);
    t.Set(BAS, 3, -2000, 2000);
    t.Set(BAS, 4, 0, 5);
    t.Run(BAS, 5, 6, 0, 11);
    t.Set(BAS, 7, 0, 3);
    t.Set(BAS, 8, 0, 1);
    t.Set(BAS, 9, 0, 2);
    t.Set(BAS, 10, 0, 1);
    t.Set(BAS, 11, 2, 48);
    t.Set(BAS, 12, 0, 3000);
    t.Set(BAS, 13, 10, 10000);
    t.Set(BAS, 14, 5, 10000);
    t.Set(BAS, 15, 0, 480);
    t.Set(BAS, 16, 70, 100);
    t.Set(BAS, 17, 0, 8);
    t.Set(BAS, 18, 70, 130);
    t.Set(BAS, 19, 200, 480);
    t.Set(BAS, 20, 0, 6);
    t.Run(BAS, 21, 23, 0, 9999);
    t.Set(BAS, 24, 25, 5000);
    // User V/F points: frequency, voltage, four times.
    t.Set(BAS, 41, 0, F);
    t.Set(BAS, 42, 0, 100);
    t.Set(BAS, 43, 0, F);
    t.Set(BAS, 44, 0, 100);
    t.Set(BAS, 45, 0, F);
    t.Set(BAS, 46, 0, 100);
    t.Set(BAS, 47, 0, F);
    t.Set(BAS, 48, 0, 100);
    t.Run(BAS, 50, 64, 0, F);
    t.Run(BAS, 70, 75, 0, 6000);

    t.Set(ADV, 0, 1, 99);
    t.Run(ADV, 1, 2, 0, 1);
    t.Run(ADV, 3, 6, 1, 100);
    t.Set(ADV, 7, 0, 1);
    t.Set(ADV, 8, 0, 4);
    t.Set(ADV, 9, 0, 2);
    t.Set(ADV, 10, 0, 1);
    t.Set(ADV, 12, 0, 6000);
    t.Set(ADV, 13, 0, 200);
    t.Run(ADV, 14, 15, 0, 6000);
    t.Set(ADV, 16, 0, 200);
    t.Set(ADV, 17, LowerBound(t.Min(DRV, 19), t.Max(DRV, 19), t.Line(23)), 6000);  // BAS02
    t.Set(ADV, 20, 0, F);
    t.Set(ADV, 21, 0, 600);
    t.Set(ADV, 22, 0, F);
    t.Set(ADV, 23, 0, 600);
    t.Set(ADV, 24, 0, 1);
    t.Set(ADV, 25, 0, 6000);
    t.Set(ADV, 26, LowerBound(t.Min(ADV, 25), t.Max(ADV, 25), t.Line(97)), F);  // ADV25
    t.Set(ADV, 27, 0, 1);
    // Jump frequencies: each upper limit stays at or above its lower limit.
    t.Set(ADV, 28, 0, 1500);
    t.Set(ADV, 29, LowerBound(t.Min(ADV, 28), t.Max(ADV, 28), t.Line(100)), F);  // ADV28
    t.Set(ADV, 30, 0, 2500);
    t.Set(ADV, 31, LowerBound(t.Min(ADV, 30), t.Max(ADV, 30), t.Line(102)), F);  // ADV30
    t.Set(ADV, 32, 0, 3500);
    t.Set(ADV, 33, LowerBound(t.Min(ADV, 32), t.Max(ADV, 32), t.Line(104)), F);  // ADV32
    t.Set(ADV, 41, 0, 1800);
    t.Set(ADV, 42, 0, 1000);
    t.Run(ADV, 44, 45, 0, F);
    t.Set(ADV, 46, 0, 1000);
    t.Set(ADV, 47, 0, F);
    t.Set(ADV, 50, 0, 2);
    t.Set(ADV, 51, 0, 30);
    t.Set(ADV, 60, 0, F);
    t.Set(ADV, 61, 1, 60000);
    t.Set(ADV, 62, 0, 4);
    t.Set(ADV, 63, 0, 1);
    t.Set(ADV, 64, 0, 2);
    t.Set(ADV, 65, 0, 1);
    t.Set(ADV, 66, 0, 4);
    t.Set(ADV, 67, 1000, 10000);
    t.Set(ADV, 68, -10000, t.Line(121).value_or(t.Max(ADV, 67)));  // ADV67, not clamped
    t.Set(ADV, 70, 0, 1);
    t.Set(ADV, 71, 0, 2);
    t.Set(ADV, 72, 0, 6000);
    t.Set(ADV, 74, 0, 1);
    t.Set(ADV, 75, 300, 800);
    t.Run(ADV, 76, 77, 0, 1000);
    t.Set(ADV, 78, 20, 30000);

    t.Set(CON, 0, 1, 99);
    t.Set(CON, 4, 7, 150);
    t.Set(CON, 5, 0, 1);
    t.Set(CON, 9, 0, 6000);
    t.Set(CON, 10, 1000, 5000);
    t.Set(CON, 11, 0, 6000);
    t.Set(CON, 12, 100, 5000);
    t.Set(CON, 13, 10, 9999);
    t.Set(CON, 15, 10, 5000);
    t.Set(CON, 16, 10, 9999);
    t.Set(CON, 18, 0, 12000);
    t.Set(CON, 19, 0, 10000);
    t.Set(CON, 20, 0, 1);
    t.Set(CON, 21, 0, 5000);
    t.Set(CON, 22, 10, 9999);
    t.Run(CON, 23, 24, 10, 10000);
    t.Set(CON, 26, 0, 30000);
    t.Set(CON, 27, 10, 10000);
    t.Run(CON, 28, 30, 0, 30000);
    t.Run(CON, 31, 32, 10, 10000);
    t.Set(CON, 34, 10000, 18000);
    t.Run(CON, 45, 46, 0, 9999);
    t.Set(CON, 47, 0, 200);
    t.Run(CON, 48, 49, 0, 10000);
    t.Set(CON, 51, 0, 20000);
    t.Set(CON, 52, 0, 2000);
    t.Set(CON, 53, 0, 11);
    t.Run(CON, 54, 57, 0, 2000);
    t.Set(CON, 58, 0, 8);
    t.Set(CON, 59, -1200, 1200);
    t.Set(CON, 60, 0, 1000);
    t.Set(CON, 62, 0, 8);
    t.Run(CON, 63, 64, 0, F);
    t.Set(CON, 65, 100, 5000);
    t.Run(CON, 66, 67, 0, 1000);
    t.Run(CON, 68, 69, 0, 6000);
    t.Set(CON, 71, 0, 15);
    t.Set(CON, 72, 80, 200);
    t.Run(CON, 73, 74, 0, 9999);
    t.Set(CON, 75, 0, 600);
    t.Set(CON, 77, 0, 1);
    t.Set(CON, 78, 1100, 1400);
    t.Set(CON, 79, LowerBound(t.Min(CON, 78), t.Max(CON, 78), t.Line(185)), 1450);  // CON78
    t.Set(CON, 80, 1, 20000);
    t.Set(CON, 82, 0, 1000);
    t.Set(CON, 83, 0, UpperBound(t.Min(CON, 82), t.Max(CON, 82), t.Line(188)));  // CON82

    // Analogue inputs V1 (IN06-IN17), I1 (IN22-IN32), V2 (IN36-IN47), I2 (IN52-IN62):
    // a maximum input stays at or above its minimum input. On the negative side of V1 and
    // V2 (IN14, IN44) the value runs below zero, so there the partner bounds the maximum.
    t.Set(IN, 0, 1, 99);
    t.Set(IN, 1, 0, F);
    t.Set(IN, 2, 0, 2000);
    t.Set(IN, 6, 0, 1);
    t.Set(IN, 7, 0, 10000);
    t.Set(IN, 8, 0, 1000);
    t.Set(IN, 9, 0, 10000);
    t.Set(IN, 10, LowerBound(t.Min(IN, 8), t.Max(IN, 8), t.Line(195)), 1000);  // IN08
    t.Set(IN, 11, 0, 10000);
    t.Set(IN, 12, -1000, 0);
    t.Set(IN, 13, -10000, 0);
    t.Set(IN, 14, -1000, UpperBound(t.Min(IN, 12), t.Max(IN, 12), t.Line(199)));  // IN12
    t.Set(IN, 15, -10000, 0);
    t.Set(IN, 16, 0, 1);
    t.Set(IN, 17, 4, 1000);
    t.Set(IN, 22, 0, 10000);
    t.Set(IN, 23, 0, 2000);
    t.Set(IN, 24, 0, 10000);
    t.Set(IN, 25, LowerBound(t.Min(IN, 23), t.Max(IN, 23), t.Line(206)), 2000);  // IN23
    t.Set(IN, 26, 0, 10000);
    t.Set(IN, 31, 0, 1);
    t.Set(IN, 32, 4, 1000);
    t.Set(IN, 36, 0, 1);
    t.Set(IN, 37, 0, 10000);
    t.Set(IN, 38, 0, 1000);
    t.Set(IN, 39, 0, 10000);
    t.Set(IN, 40, LowerBound(t.Min(IN, 38), t.Max(IN, 38), t.Line(214)), 1000);  // IN38
    t.Set(IN, 41, 0, 10000);
    t.Set(IN, 42, -1000, 0);
    t.Set(IN, 43, -10000, 0);
    t.Set(IN, 44, -1000, UpperBound(t.Min(IN, 42), t.Max(IN, 42), t.Line(218)));  // IN42
    t.Set(IN, 45, -10000, 0);
    t.Set(IN, 46, 0, 1);
    t.Set(IN, 47, 4, 1000);
    t.Set(IN, 52, 0, 10000);
    t.Set(IN, 53, 0, 2000);
    t.Set(IN, 54, 0, 10000);
    t.Set(IN, 55, LowerBound(t.Min(IN, 53), t.Max(IN, 53), t.Line(225)), 2000);  // IN53
    t.Set(IN, 56, 0, 10000);
    t.Set(IN, 61, 0, 1);
    t.Set(IN, 62, 4, 1000);  // the drive has IN62, the catalogue does not list it
    t.Run(IN, 65, 75, 0, 48);
    t.Run(IN, 85, 86, 0, 10000);
    t.Set(IN, 87, 0, 65535);
    t.Set(IN, 88, 0, 10000);
    t.Set(IN, 89, 1, 5000);

    // Four analogue outputs of five codes each: item, gain, bias, filter, constant.
    auto analogueOutput = [&t](int first) {
        t.Set(OUT, first + 0, 0, 15);
        t.Set(OUT, first + 1, -10000, 10000);
        t.Set(OUT, first + 2, -1000, 1000);
        t.Set(OUT, first + 3, 0, 10000);
        t.Set(OUT, first + 4, 0, 1000);
    };
    t.Set(OUT, 0, 1, 99);
    analogueOutput(1);   // OUT01-OUT05
    analogueOutput(7);   // OUT07-OUT11
    analogueOutput(14);  // OUT14-OUT18
    analogueOutput(20);  // OUT20-OUT24
    t.Set(OUT, 30, 0, 7);
    t.Run(OUT, 31, 36, 0, 35);
    t.Set(OUT, 41, 0, 35);
    t.Run(OUT, 50, 51, 0, 10000);
    t.Set(OUT, 52, 0, 65535);
    t.Run(OUT, 53, 56, 0, 10000);
    t.Run(OUT, 57, 58, 0, F);
    t.Set(OUT, 59, 0, 1500);
    t.Set(OUT, 60, 0, 100);

    t.Set(COM, 0, 1, 99);
    t.Set(COM, 1, 1, 250);
    t.Set(COM, 2, 0, 3);
    t.Set(COM, 3, 0, 5);
    t.Set(COM, 4, 0, 3);
    t.Set(COM, 5, 0, 1000);
    t.Set(COM, 7, 0, 255);
    t.Set(COM, 8, 0, 12000);
    t.Run(COM, 10, 25, 0, 65535);
    t.Set(COM, 29, 0, 7);
    t.Set(COM, 30, 0, 8);
    t.Run(COM, 31, 46, 0, 65535);
    t.Set(COM, 49, 0, 7);
    t.Set(COM, 50, 0, 8);
    t.Run(COM, 51, 66, 0, 65535);
    t.Run(COM, 70, 85, 0, 48);
    t.Set(COM, 86, 0, 65535);
    t.Set(COM, 90, 0, 2);
    t.Set(COM, 94, 0, 1);

    // APP46 is not written and keeps its starting range.
    t.Set(APP, 0, 1, 99);
    t.Set(APP, 1, 0, 4);
    t.Set(APP, 8, 0, 200);
    t.Set(APP, 9, 0, 500);
    t.Run(APP, 10, 11, 1, 6000);
    t.Run(APP, 12, 13, 0, 200);
    t.Set(APP, 19, -10000, 10000);
    t.Set(APP, 20, 0, 10);
    t.Set(APP, 21, 0, 9);
    t.Set(APP, 22, 0, 10000);
    t.Set(APP, 23, 0, 2000);
    t.Set(APP, 24, 0, 1000);
    t.Set(APP, 25, 0, 10000);
    t.Set(APP, 26, 0, 1000);
    t.Set(APP, 27, 0, 10000);
    t.Set(APP, 29, 0, 30000);
    t.Set(APP, 30, -30000, 30000);
    t.Set(APP, 31, 0, 1);
    t.Set(APP, 32, 1, 10000);
    t.Set(APP, 34, 0, UpperBound(t.Min(DRV, 20), t.Max(DRV, 20), t.Line(18)));  // DRV19
    t.Set(APP, 35, 0, 1000);
    t.Run(APP, 36, 37, 0, 9999);
    t.Set(APP, 38, 0, F);
    t.Set(APP, 39, 0, 100);
    t.Set(APP, 40, 0, 2);
    t.Set(APP, 42, 0, 12);
    t.Set(APP, 43, 0, 30000);
    t.Set(APP, 44, 0, 4);
    t.Set(APP, 45, 0, 10000);

    // Two sequences of eight steps, four codes per step: frequency, ramp time,
    // run time, direction. Sequence 1 is AUT10-AUT41, sequence 2 AUT43-AUT74.
    auto step = [&t, F](int first) {
        t.Set(AUT, first + 0, 1, F);
        t.Set(AUT, first + 1, 1, 6000);
        t.Set(AUT, first + 2, 1, 6000);
        t.Set(AUT, first + 3, 0, 1);
    };
    t.Set(AUT, 0, 1, 99);
    t.Set(AUT, 1, 0, 1);
    t.Set(AUT, 2, 2, 200);
    t.Set(AUT, 3, 1, 2);
    t.Run(AUT, 4, 5, 1, 8);
    for (int first = 10; first <= 38; first += 4) step(first);
    for (int first = 43; first <= 71; first += 4) step(first);

    // APO37 is not written and keeps its starting range.
    t.Set(APO, 0, 1, 99);
    t.Set(APO, 1, 0, 2);
    t.Run(APO, 4, 5, 0, 2);
    t.Set(APO, 6, 10, 4096);
    t.Set(APO, 10, 0, 10000);
    t.Set(APO, 11, 0, 1000);
    t.Set(APO, 12, 0, 10000);
    t.Set(APO, 13, 0, 20000);
    t.Set(APO, 14, 0, 10000);
    t.Set(APO, 21, 1, 4);
    t.Run(APO, 23, 30, 0, F);
    t.Run(APO, 31, 32, 0, 36000);
    t.Set(APO, 33, 0, 4);
    t.Set(APO, 34, 0, 1);
    t.Set(APO, 35, 0, 2);
    t.Set(APO, 36, 0, 5940);
    t.Set(APO, 38, 0, 1);
    t.Set(APO, 39, 1, 3600);
    t.Set(APO, 40, 0, 100);
    t.Run(APO, 41, 42, 0, 6000);
    t.Run(APO, 60, 67, 0, 65535);
    t.Run(APO, 76, 83, 0, 65535);

    t.Set(PRT, 0, 1, 99);
    t.Set(PRT, 4, 0, 1);
    t.Set(PRT, 5, 0, 3);
    t.Set(PRT, 6, 1, 100);
    t.Set(PRT, 7, 0, 6000);
    t.Set(PRT, 8, 0, 1);
    t.Set(PRT, 9, 0, 10);
    t.Set(PRT, 10, 0, 600);
    t.Set(PRT, 11, 0, 3);
    t.Set(PRT, 12, 0, 5);
    t.Set(PRT, 13, 1, 1200);
    t.Set(PRT, 14, 0, F);
    t.Set(PRT, 15, 0, 1);
    t.Set(PRT, 17, 0, 1);
    t.Set(PRT, 18, 30, 180);
    t.Set(PRT, 19, 0, 300);
    t.Set(PRT, 20, 0, 2);
    t.Set(PRT, 21, 30, 200);
    t.Set(PRT, 22, 0, 600);
    t.Set(PRT, 25, 0, 1);
    t.Set(PRT, 26, 0, 6000);
    t.Set(PRT, 27, 0, 2);
    t.Set(PRT, 28, 0, 6000);
    t.Set(PRT, 29, 10, 30);
    t.Set(PRT, 30, 30, 100);
    t.Set(PRT, 31, 0, 1);
    t.Run(PRT, 32, 33, 1, 100);
    t.Set(PRT, 34, 0, 2);
    t.Set(PRT, 35, 0, 4);
    t.Set(PRT, 36, 0, 1000);
    t.Set(PRT, 37, 0, 1);
    t.Set(PRT, 40, 0, 2);
    t.Set(PRT, 41, 0, 1);
    t.Set(PRT, 42, 120, 200);
    t.Set(PRT, 43, 50, UpperBound(t.Min(PRT, 42), t.Max(PRT, 42), t.Line(549)));  // PRT42
    t.Set(PRT, 50, 0, 15);
    // Stall frequencies and levels. The frequency minimums take the Data value unclamped:
    // line 554 is PRT53 itself, 557 is PRT56 and 559 is PRT58.
    t.Set(PRT, 51, 0, F);
    t.Set(PRT, 52, 30, 250);
    // PRT53's minimum is its own value: a file without PRT53 writes nothing there.
    t.Set(PRT, 53, t.Line(554).value_or(0), F);
    t.Set(PRT, 54, 30, 250);
    t.Set(PRT, 55, t.Line(557).value_or(30), F);  // PRT56, 30..250 below
    t.Set(PRT, 56, 30, 250);
    t.Set(PRT, 57, t.Line(559).value_or(30), F);  // PRT58, 30..250 below
    t.Set(PRT, 58, 30, 250);
    t.Set(PRT, 66, 0, 30);
    t.Set(PRT, 70, 200, 1300);
    t.Set(PRT, 72, 1, 1000);
    t.Set(PRT, 73, 0, 1);
    t.Set(PRT, 74, 200, F);
    t.Set(PRT, 75, 1, 10000);
    t.Set(PRT, 77, 0, 1);
    t.Set(PRT, 78, 1, 10000);
    t.Set(PRT, 79, 0, 1);
    t.Set(PRT, 80, 0, 2);
    t.Set(PRT, 81, 0, 600);

    t.Set(M, 0, 1, 99);
    t.Run(M, 4, 5, 0, 6000);
    t.Set(M, 6, 0, 22);
    t.Set(M, 7, 3000, 40000);
    t.Set(M, 8, 0, 4);
    t.Set(M, 10, 2, 48);
    t.Set(M, 11, 0, 3000);
    t.Set(M, 12, 10, 10000);
    t.Set(M, 13, 5, 10000);
    t.Set(M, 14, 0, 480);
    t.Set(M, 15, 70, 100);
    t.Set(M, 16, 0, 8);
    t.Run(M, 17, 19, 0, 9999);
    t.Set(M, 20, 25, 5000);
    t.Set(M, 25, 0, 2);
    t.Run(M, 26, 27, 0, 150);
    t.Set(M, 28, 30, 150);
    t.Set(M, 29, 100, 200);
    t.Set(M, 30, 50, t.Line(592).value_or(t.Max(M, 29)));  // M29, not clamped
    t.Set(M, 40, 1, 60000);
    t.Set(M, 41, 0, 4);
    t.Set(M, 42, 0, 1);
}

// Small model: entry = address - kSmallBase. The trailing number is the catalogue line.
// M is the maximum frequency (line 19) and S the start frequency (line 21), used unclamped,
// as are the other Data values below.
void FillSmallLimits(const LimitTable& table, PartnerValues values) {
    const auto line = [values](int k) { return PartnerOf(values, k); };
    const int32_t M = line(19).value_or(12000);  // its own range is 4000..12000
    const int32_t S = line(21).value_or(10);     // its own range is 10..1000
    auto set = [&table](uint16_t address, int32_t lo, int32_t hi) {
        table.min[address - kSmallBase] = lo;
        table.max[address - kSmallBase] = hi;
    };

    set(0xD0FF, 0, M);  // 0
    set(0xD100, 0, 60000);
    set(0xD101, 0, 60000);
    set(0xD102, 0, 3);
    set(0xD103, 0, 4);
    set(0xD104, 0, M);  // 5
    set(0xD105, 0, M);  // 6

    set(0xD203, 0, 1);  // 7
    set(0xD204, 0, 2);
    set(0xD205, 0, 1);
    set(0xD206, 0, 1);  // 10
    set(0xD207, 0, 2);
    set(0xD208, S, 6000);
    set(0xD209, 0, 6000);
    set(0xD20A, 0, 200);
    set(0xD20B, 0, 600);  // 15
    set(0xD20C, 0, 200);
    set(0xD20D, 0, 600);
    set(0xD20E, 0, M);
    set(0xD20F, 4000, 12000);  // 19: maximum frequency
    set(0xD210, 3000, 12000);  // 20
    set(0xD211, 10, 1000);     // 21: start frequency
    set(0xD212, 0, 1);
    set(0xD213, 0, 150);
    set(0xD214, 0, 150);
    set(0xD215, 0, 1);  // 25
    set(0xD216, 40, 110);
    set(0xD217, 0, 1);
    set(0xD218, 50, 200);
    set(0xD219, 0, 600);
    set(0xD21A, 0, 7);  // 30
    set(0xD21B, 30, 150);
    set(0xD21C, 0, 1);
    set(0xD21D, 0, M);
    set(0xD21E, S, M);
    set(0xD21F, 0, 100);  // 35
    set(0xD220, 0, 3);
    set(0xD221, 0, 1);
    set(0xD222, 0, 1);
    set(0xD223, 0, 50);
    set(0xD224, 80, 200);  // 40
    set(0xD225, 0, 10);
    set(0xD226, 0, 600);
    set(0xD227, 0, 2);
    set(0xD228, 2, 12);
    set(0xD229, 0, 1000);  // 45
    set(0xD22A, 0, 255);
    set(0xD22B, 0, 255);
    set(0xD22C, 10, 100);
    set(0xD22D, 0, 2);
    set(0xD22E, 0, 9999);  // 50
    set(0xD22F, 10, 3200);
    // 0xD230 has no catalogue line and keeps its starting range.
    set(0xD231, 0, 9999);
    set(0xD232, line(55).value_or(0), M);  // 53: PI output upper limit (55 is 0..15)
    set(0xD233, S, 6000);
    set(0xD234, 0, 15);  // 55
    set(0xD235, 1, 1000);
    set(0xD236, 0, 9999);
    set(0xD237, 0, line(60).value_or(1000));  // 58: AI minimum input, up to the maximum input
    set(0xD238, 0, 6000);
    set(0xD239, line(58).value_or(0), 1000);  // 60: AI maximum input, down to the minimum
    set(0xD23A, 0, M);
    set(0xD23B, 0, 9999);
    set(0xD23C, 0, line(65).value_or(1000));  // 63: volume minimum input
    set(0xD23D, 0, M);
    set(0xD23E, line(63).value_or(0), 1000);  // 65: volume maximum input
    set(0xD23F, 0, 6000);
    set(0xD240, 0, 2);
    set(0xD241, 0, 24);
    set(0xD242, 0, 24);
    set(0xD243, 0, 24);  // 70
    set(0xD244, 0, 24);
    // 0xD245 and 0xD246 have no catalogue line.
    set(0xD247, 1, 20);
    set(0xD248, 0, 3);
    set(0xD249, 10, 200);
    set(0xD24A, 0, M);  // 75
    set(0xD24B, 0, M);
    set(0xD24C, 0, 17);
    set(0xD24D, 1, 250);
    // 0xD24E has no catalogue line.
    set(0xD24F, 0, 2);
    set(0xD250, 0, 2);  // 80
}

void FillLimitTables(DriveModel model, PartnerValues values, const LimitTable& table) {
    FactsOf(model).fillLimits(table, values);
}

}  // namespace torvane
