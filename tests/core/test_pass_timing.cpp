// Drives whose answers are late, late by varying amounts, doubled or followed by noise: every
// pass (read, compare, the backup before a write, the verify after it, block reads) is exact
// or fails cleanly, with and without retries, and a scan never reports a unit that did not
// answer for itself. A value is never saved, compared or verified under another register's
// address.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "catalogue/catalogue.h"
#include "core/scan.h"
#include "fakes.h"

using namespace torvane;
using namespace torvane::testing;

namespace {

constexpr uint32_t kTimeoutMs = 100;
constexpr uint16_t kFirst = 0x1102;
constexpr uint16_t kRegisters = 20;

// Registers in a row with values of their own (each within its limits), but for two equal
// neighbours: a slip between them changes nothing, a slip anywhere else changes a value.
std::map<uint16_t, uint16_t> DriveValues() {
    std::map<uint16_t, uint16_t> v;
    for (uint16_t k = 0; k < kRegisters; ++k)
        v[static_cast<uint16_t>(kFirst + k)] =
            static_cast<uint16_t>(k == 6 ? 10 + 7 * 5 : 10 + 7 * k);
    return v;
}

// The file: the same registers, two of them with other values.
std::string File() {
    std::string text;
    for (const auto& [address, value] : DriveValues()) {
        const uint16_t v = address == 0x1104 || address == 0x1109 ? value + 1 : value;
        char data[8];
        std::snprintf(data, sizeof data, "%04u", v);
        text += Line(address, data);
    }
    return text;
}

enum class Kind { kRead, kCompare, kBackup, kVerify, kBlock4, kBlock8 };
const char* NameOf(Kind k) {
    static const char* const kNames[] = {"read",   "compare", "backup",
                                         "verify", "block 4", "block 8"};
    return kNames[static_cast<int>(k)];
}

struct Outcome {
    PassEnd end;
    std::string saved;   // the opened file afterwards
    std::string backup;  // the backup, if saved
    std::vector<uint16_t> differing;
    size_t mismatches;
    std::map<uint16_t, uint16_t> drive;  // the drive's registers afterwards
    LinkCounts counts;
};

Outcome RunPass(Kind kind, const DriveTiming& timing, int retries) {
    Rig rig;
    rig.link.Configure({kTimeoutMs, retries});
    rig.Open(File());
    FakeDrive drive;
    drive.registers = DriveValues();
    rig.options.verify = kind == Kind::kVerify;
    rig.options.block = kind == Kind::kBlock4 ? 4 : kind == Kind::kBlock8 ? 8 : 1;
    if (kind == Kind::kBackup) rig.options.backupPath = "backup.csv";
    rig.Start(kind == Kind::kCompare                           ? PassKind::kCompare
              : kind == Kind::kBackup || kind == Kind::kVerify ? PassKind::kWrite
                                                               : PassKind::kRead);
    rig.RunTimed(drive, timing);
    EXPECT_TRUE(rig.Ended());
    Outcome o{rig.Result().end,
              rig.Saved(),
              rig.files.files["backup.csv"],
              {},
              rig.Result().mismatches.size(),
              drive.registers,
              rig.Result().counts};
    for (const CompareEntry& e : rig.Result().differences) o.differing.push_back(e.address);
    return o;
}

// What a drive answering at once gives: the file a read saves, and what a write leaves in
// the drive (the values as clamped to their limits).
struct Reference {
    std::string saved;
    std::map<uint16_t, uint16_t> written;
};

const Reference& Exact() {
    static const Reference r = [] {
        const Outcome read = RunPass(Kind::kRead, {}, 0);
        const Outcome write = RunPass(Kind::kVerify, {}, 0);
        EXPECT_EQ(read.end, PassEnd::kCompleted);
        EXPECT_EQ(write.end, PassEnd::kCompleted);
        return Reference{read.saved, write.drive};
    }();
    return r;
}

// Exact, or failed with nothing saved but an exact backup; never a false difference or
// mismatch. True when the pass completed.
bool CheckExactOrClean(Kind kind, const Outcome& o) {
    const bool done = o.end == PassEnd::kCompleted;
    if (!done) {
        EXPECT_EQ(o.end, PassEnd::kFailed);
    }
    const bool reads = kind == Kind::kRead || kind == Kind::kBlock4 || kind == Kind::kBlock8;
    EXPECT_EQ(o.saved, reads && done ? Exact().saved : File());
    EXPECT_EQ(o.backup, o.backup.empty() ? "" : Exact().saved);
    // A backup that was not saved was followed by no write.
    if (kind == Kind::kBackup && o.backup.empty()) {
        EXPECT_EQ(o.drive, DriveValues());
    }
    if (kind == Kind::kCompare && done) {
        EXPECT_EQ(o.differing, (std::vector<uint16_t>{0x1104, 0x1109}));
    }
    if ((kind == Kind::kBackup || kind == Kind::kVerify) && done) {
        EXPECT_EQ(o.drive, Exact().written);
    }
    EXPECT_EQ(o.mismatches, 0u);
    return done;
}

struct Timing {
    std::string name;
    DriveTiming timing;
};

DriveTiming Fixed(uint64_t ms, bool dropsWhileBusy = false) {
    DriveTiming t;
    t.latencyMs = [ms](size_t) { return ms; };
    t.dropsWhileBusy = dropsWhileBusy;
    return t;
}

// The timings of the matrix but for jitter, which has a test of its own.
std::vector<Timing> Timings() {
    std::vector<Timing> list;
    for (uint64_t ms : {50, 99, 101, 150, 199, 201, 250, 350}) {
        list.push_back({"latency " + std::to_string(ms), Fixed(ms)});
        list.push_back({"latency " + std::to_string(ms) + ", busy drops", Fixed(ms, true)});
    }
    DriveTiming once;  // slow once: the first answer late, its retry's later still
    once.latencyMs = [](size_t k) -> uint64_t { return k == 0 ? 250 : k == 1 ? 650 : 50; };
    list.push_back({"250,650,50", once});
    for (size_t after : {3, 9}) {
        DriveTiming rise;  // a drive that slows down in the middle of a pass
        rise.latencyMs = [after](size_t k) -> uint64_t { return k < after ? 120 : 500; };
        list.push_back({"rise after " + std::to_string(after), rise});
    }
    for (int64_t d : {0, 30, 250}) {
        for (uint64_t ms : {10, 40}) {
            DriveTiming twice = Fixed(ms);
            twice.twiceAfterMs = d;
            list.push_back({"twice " + std::to_string(d) + " after " + std::to_string(ms), twice});
        }
    }
    for (int64_t d : {0, 5}) {
        DriveTiming stray = Fixed(10);
        stray.strayAfterMs = d;
        list.push_back({"stray byte after " + std::to_string(d), stray});
    }
    return list;
}

DriveTiming Jitter(uint32_t seed, uint64_t low, uint64_t high) {
    auto rng = std::make_shared<std::mt19937>(seed);
    DriveTiming t;
    t.latencyMs = [rng, low, high](size_t) {
        return std::uniform_int_distribution<uint64_t>(low, high)(*rng);
    };
    return t;
}

constexpr Kind kKinds[] = {Kind::kRead,   Kind::kCompare, Kind::kBackup,
                           Kind::kVerify, Kind::kBlock4,  Kind::kBlock8};

}  // namespace

TEST(LateAnswers, EveryPassIsExactOrFailsCleanly) {
    ASSERT_NE(Exact().written, DriveValues());
    int completed = 0, failed = 0;
    for (const Timing& t : Timings()) {
        for (int retries : {0, 1, 3, 5}) {
            for (Kind kind : kKinds) {
                SCOPED_TRACE(t.name + ", retries " + std::to_string(retries) + ", " + NameOf(kind));
                const bool done = CheckExactOrClean(kind, RunPass(kind, t.timing, retries));
                (done ? completed : failed) += 1;
            }
        }
    }
    RecordProperty("completed", completed);
    RecordProperty("failed", failed);
}

// Answers within the time-out always complete, at no cost beyond the requests themselves;
// a drive late on every answer completes with enough retries.
TEST(LateAnswers, InTimeOrWithEnoughRetriesTheyComplete) {
    for (Kind kind : kKinds) {
        SCOPED_TRACE(NameOf(kind));
        const Outcome prompt = RunPass(kind, Fixed(99), 0);
        EXPECT_EQ(prompt.end, PassEnd::kCompleted);
        EXPECT_EQ(prompt.counts.retries, 0u);
        EXPECT_EQ(prompt.counts.requests, prompt.counts.answers);
        for (bool busyDrops : {false, true}) {
            const Outcome late = RunPass(kind, Fixed(150, busyDrops), 3);
            EXPECT_EQ(late.end, PassEnd::kCompleted);
            EXPECT_GT(late.counts.givenUp + late.counts.retries, 0u);
        }
    }
}

// The drive of the report: the first answer late, the retry's later still, then prompt. The
// retry's answer comes after the link has given it up, while the fence is out: it goes, and
// the file is exact.
TEST(LateAnswers, ASlowOnceDriveGivesAnExactFile) {
    DriveTiming once;
    once.latencyMs = [](size_t k) -> uint64_t { return k == 0 ? 250 : k == 1 ? 650 : 50; };
    Rig rig;
    rig.link.Configure({200, 1});
    rig.Open(File());
    FakeDrive drive;
    drive.registers = DriveValues();
    rig.Read();
    rig.RunTimed(drive, once);
    ASSERT_TRUE(rig.Ended());
    EXPECT_EQ(rig.Result().end, PassEnd::kCompleted);
    EXPECT_EQ(rig.Saved(), Exact().saved);
    EXPECT_EQ(rig.Result().counts.givenUp, 1u);
    EXPECT_EQ(rig.Result().counts.fences, 1u);
    // A drive that does not answer the fence (it reads one register a request and ignores
    // other counts): exact or nothing.
    Rig plain;
    plain.link.Configure({200, 1});
    plain.Open(File());
    FakeDrive singles;
    singles.registers = DriveValues();
    singles.tamper = [](const Bytes& r, Bytes a) { return r[5] == 1 ? a : Bytes{}; };
    plain.Read();
    plain.RunTimed(singles, once);
    ASSERT_TRUE(plain.Ended());
    EXPECT_EQ(plain.Result().counts.fences, 1u);
    CheckExactOrClean(Kind::kRead, {plain.Result().end, plain.Saved(), "", {}, 0, {}, {}});
}

TEST(LateAnswers, JitterIsExactOrFailsCleanly) {
    int completed = 0, failed = 0;
    for (uint32_t seed = 1; seed <= 50; ++seed) {
        for (int retries : {0, 1, 3, 5}) {
            for (Kind kind : kKinds) {
                SCOPED_TRACE("jitter 20-400 seed " + std::to_string(seed) + ", retries " +
                             std::to_string(retries) + ", " + NameOf(kind));
                const bool done =
                    CheckExactOrClean(kind, RunPass(kind, Jitter(seed, 20, 400), retries));
                (done ? completed : failed) += 1;
            }
        }
    }
    RecordProperty("completed", completed);
    RecordProperty("failed", failed);
    EXPECT_GT(completed, 0);
}

namespace {

// A bus: unit 1 a large drive, unit 3 a small one, every other unit absent.
struct BusEvents : IScanEvents {
    std::vector<ScanFind> found;
    bool ended = false;
    void UnitAsked(uint8_t, size_t, size_t) override {}
    void UnitFound(const ScanFind& f) override { found.push_back(f); }
    void ScanEnded(bool) override { ended = true; }
};

FakeDrive Bus() {
    FakeDrive bus;
    bus.tamper = [](const Bytes& r, Bytes a) -> Bytes {
        if (r[0] != 1 && r[0] != 3) return {};
        const uint16_t address = static_cast<uint16_t>(r[2] << 8 | r[3]);
        const bool known = r[0] == 1 ? address < 0xD000 : address >= 0xD000;
        return known ? a : WithCrc({r[0], static_cast<uint8_t>(r[1] | 0x80), 0x02});
    };
    return bus;
}

}  // namespace

// However late the units answer, a unit is reported only on an answer of its own, and with
// the model of its own register.
TEST(LateAnswers, AScanReportsOnlyUnitsThatAnsweredForThemselves) {
    std::vector<Timing> timings = Timings();
    for (uint32_t seed = 1; seed <= 50; ++seed)
        timings.push_back({"jitter seed " + std::to_string(seed), Jitter(seed, 20, 400)});
    for (const Timing& t : timings) {
        for (int retries : {0, 1, 3, 5}) {
            SCOPED_TRACE(t.name + ", retries " + std::to_string(retries));
            Rig rig;
            rig.link.Configure({kTimeoutMs, retries});
            BusEvents events;
            CScan scan(rig.link, {1, 2, 3, 4, 5}, events);
            scan.Start();
            FakeDrive bus = Bus();
            rig.RunTimed(bus, t.timing);
            ASSERT_TRUE(events.ended);
            for (const ScanFind& f : events.found) {
                EXPECT_TRUE(f.unit == 1 || f.unit == 3) << int{f.unit};
                if (f.model) {
                    EXPECT_EQ(*f.model, f.unit == 1 ? DriveModel::kLarge : DriveModel::kSmall);
                }
            }
        }
    }
}
