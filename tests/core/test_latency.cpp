// Drives that answer later than the time-out: every pass (read, compare, the backup before a
// write, the verify after it) is exact or fails cleanly, at latencies below, between and
// above one and two time-outs, with and without retries, whether the drive answers every
// duplicate request (it queues them) or drops them. A value is never saved, compared or
// verified under another register's address.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "fakes.h"

using namespace torvane;
using namespace torvane::testing;

namespace {

constexpr uint32_t kTimeoutMs = 100;

// Ten registers in a row with values of their own (each within its limits).
std::map<uint16_t, uint16_t> DriveValues() {
    std::map<uint16_t, uint16_t> v;
    for (uint16_t k = 0; k < 10; ++k) v[static_cast<uint16_t>(0x1102 + k)] = 10 + 7 * k;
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

enum class Kind { kRead, kCompare, kBackup, kVerify };

struct Outcome {
    PassEnd end;
    std::string saved;   // the opened file afterwards
    std::string backup;  // the backup, if saved
    std::vector<uint16_t> differing;
    size_t mismatches;
    std::map<uint16_t, uint16_t> drive;  // the drive's registers afterwards
};

Outcome RunPass(Kind kind, uint64_t latencyMs, int retries, bool dropsDuplicates) {
    Rig rig;
    rig.link.Configure({kTimeoutMs, retries});
    rig.Open(File());
    FakeDrive drive;
    drive.registers = DriveValues();
    if (dropsDuplicates) {
        // A drive busy with a request ignores the same request sent again.
        auto last = std::make_shared<Bytes>();
        drive.tamper = [last](const Bytes& r, Bytes a) {
            const bool repeat = r == *last;
            *last = r;
            return repeat ? Bytes{} : a;
        };
    }
    rig.options.verify = kind == Kind::kVerify;
    if (kind == Kind::kBackup) rig.options.backupPath = "backup.csv";
    rig.Start(kind == Kind::kRead      ? PassKind::kRead
              : kind == Kind::kCompare ? PassKind::kCompare
                                       : PassKind::kWrite);
    rig.Run(drive, {}, latencyMs);
    Outcome o{rig.Result().end,
              rig.Saved(),
              rig.files.files["backup.csv"],
              {},
              rig.Result().mismatches.size(),
              drive.registers};
    for (const CompareEntry& e : rig.Result().differences) o.differing.push_back(e.address);
    EXPECT_TRUE(rig.Ended());
    return o;
}

}  // namespace

TEST(LateAnswers, EveryPassIsExactOrFailsCleanly) {
    // What a drive answering at once gives: the reference for every other run.
    const Outcome read = RunPass(Kind::kRead, 0, 0, false);
    ASSERT_EQ(read.end, PassEnd::kCompleted);
    // And what a write leaves in such a drive (the values as clamped to their limits).
    const std::map<uint16_t, uint16_t> written = RunPass(Kind::kVerify, 0, 0, false).drive;
    ASSERT_NE(written, DriveValues());
    int completed = 0, failed = 0;
    for (bool drops : {false, true}) {
        for (uint64_t latency : {50, 99, 101, 150, 199, 201, 250, 350}) {
            for (int retries : {0, 1, 3}) {
                for (Kind kind : {Kind::kRead, Kind::kCompare, Kind::kBackup, Kind::kVerify}) {
                    SCOPED_TRACE(::testing::Message()
                                 << "latency " << latency << " ms, retries " << retries << ", kind "
                                 << static_cast<int>(kind)
                                 << (drops ? ", duplicates dropped" : ""));
                    const Outcome o = RunPass(kind, latency, retries, drops);
                    const bool done = o.end == PassEnd::kCompleted;
                    completed += done ? 1 : 0;
                    failed += done ? 0 : 1;
                    if (!done) {
                        EXPECT_EQ(o.end, PassEnd::kFailed);
                    }
                    // Whatever is saved is exact: the file by a read, the backup by a write.
                    EXPECT_EQ(o.saved, kind == Kind::kRead && done ? read.saved : File());
                    EXPECT_EQ(o.backup, o.backup.empty() ? "" : read.saved);
                    if (kind == Kind::kBackup) {
                        // A backup that was not saved was followed by no write.
                        EXPECT_EQ(o.backup.empty(), !done && o.drive == DriveValues());
                    }
                    if (kind == Kind::kCompare && done) {
                        EXPECT_EQ(o.differing, (std::vector<uint16_t>{0x1104, 0x1109}));
                    }
                    if ((kind == Kind::kBackup || kind == Kind::kVerify) && done) {
                        EXPECT_EQ(o.drive, written);
                    }
                    // Never a false difference or mismatch.
                    EXPECT_EQ(o.mismatches, 0u);
                    EXPECT_TRUE(kind != Kind::kCompare || !done || o.differing.size() == 2);
                    // Answers within the time-out always do; enough retries always do.
                    EXPECT_TRUE(done || (latency > kTimeoutMs &&
                                         (retries < 3 || latency > 3 * kTimeoutMs)));
                }
            }
        }
    }
    RecordProperty("completed", completed);
    RecordProperty("failed", failed);
    EXPECT_GT(failed, 0);
}
