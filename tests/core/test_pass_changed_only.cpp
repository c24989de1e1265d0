// A write that reads the drive first: changed-only sends only the registers whose drive value
// differs from the value the write would send (after clamping), and leaves the drive as a whole
// write would; a dry run reads, plans and sends no write. The read is every pairing rule's,
// and a read that is not exact writes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes.h"

using namespace torvane;
using namespace torvane::testing;

namespace {

using W = std::pair<uint16_t, uint16_t>;

// DRV00 (0x10FF) takes 1..99 and DRV06 (0x1105) 0..5; the others are plain values.
//   0x10FF: 0100 clamps to 99, which the drive holds already   -> not written
//   0x1100: 0007, the drive holds 7                             -> not written
//   0x1101: 0008, the drive holds 1                             -> written
//   0x1105: 0009 clamps to 5, the drive holds 4                 -> written as 5
//   0x1106: 0002 then 0006 (named twice), the drive holds 2     -> written once, as 6
const std::string kFile = Line(0x10FF, "0100") + Line(0x1100, "0007") + Line(0x1101, "0008") +
                          Line(0x1105, "0009") + Line(0x1106, "0002") + Line(0x1106, "0006");

FakeDrive Holding() {
    FakeDrive drive;
    drive.registers = {{0x10FF, 99}, {0x1100, 7}, {0x1101, 1}, {0x1105, 4}, {0x1106, 2}};
    return drive;
}

// Request frames of a function: 0x04 reads, 0x06 writes.
size_t Sent(const Rig& rig, uint8_t function) {
    size_t n = 0;
    for (const Bytes& f : rig.port.sent) n += f[1] == function ? 1 : 0;
    return n;
}

}  // namespace

TEST(ChangedOnly, WritesOnlyWhatDiffersAfterClampingAndEndsAsAWholeWrite) {
    FakeDrive whole = Holding();
    {
        Rig rig;
        rig.Open(kFile);
        rig.Write();
        rig.Run(whole);
        ASSERT_EQ(rig.Reasons(), kCompleted);
    }
    for (uint16_t block : {1, 125}) {
        SCOPED_TRACE(block);
        Rig rig;
        rig.options.changedOnly = true;
        rig.options.block = block;
        rig.options.blockWrites = true;
        rig.Open(kFile);
        FakeDrive drive = Holding();
        rig.Write();
        rig.Run(drive);
        EXPECT_EQ(rig.Reasons(), kCompleted);
        EXPECT_EQ(drive.writes, (std::vector<W>{{0x1101, 8}, {0x1105, 5}, {0x1106, 6}}));
        EXPECT_EQ(drive.registers, whole.registers);
        EXPECT_EQ(rig.Result().registersWritten, 3u);
        EXPECT_EQ(rig.Result().registersInFile, 5u);
        // Only the clamped value that was sent is reported, with its request.
        EXPECT_EQ(rig.Result().rangeReport, "ADDR:1105\tDATA:0009\tMAX:5\r\n");
        EXPECT_EQ(rig.events.rangeReport, rig.Result().rangeReport);
        EXPECT_TRUE(rig.files.saves.empty());
    }
}

// The backup is the read that decides (no second read); the verify reads back every register
// of the file, written or not.
TEST(ChangedOnly, BackupIsTheFirstReadAndVerifyChecksEveryRegister) {
    Rig rig;
    rig.options.changedOnly = true;
    rig.options.backupPath = "before.csv";
    rig.options.verify = true;
    rig.Open(kFile);
    FakeDrive drive = Holding();
    drive.ignoreWrites = {0x1101};
    drive.registers[0x1100] = 7;
    rig.Write();
    rig.Run(drive);
    // Six lines read for the backup, three written, five registers read back.
    EXPECT_EQ(Sent(rig, 0x04), 6u + 5u);
    EXPECT_EQ(Sent(rig, 0x06), 3u);
    EXPECT_EQ(rig.files.saves, std::vector<std::string>{"before.csv"});
    EXPECT_NE(rig.Saved("before.csv").find("Addr:1101,Data:0001"), std::string::npos);
    EXPECT_EQ(rig.Reasons(), std::vector<Reason>{Mismatches(1)});
    ASSERT_EQ(rig.Result().mismatches.size(), 1u);
    EXPECT_EQ(rig.Result().mismatches[0].address, 0x1101);
}

TEST(ChangedOnly, NothingDiffersWritesNothing) {
    Rig rig;
    rig.options.changedOnly = true;
    rig.Open(Line(0x1100, "0007") + Line(0x1101, "0001"));
    FakeDrive drive = Holding();
    rig.Write();
    rig.Run(drive);
    EXPECT_EQ(rig.Reasons(), kCompleted);
    EXPECT_TRUE(drive.writes.empty());
    EXPECT_EQ(rig.Result().registersWritten, 0u);
    EXPECT_EQ(rig.Result().registersInFile, 2u);
}

// A read that does not end exact (a register unanswered, an answer that is another's, a drive
// that answers twice) ends the pass before the first write.
TEST(ChangedOnly, AReadThatIsNotExactWritesNothing) {
    const struct {
        const char* name;
        std::function<Bytes(const Bytes&, Bytes)> tamper;
        Reason reason;
    } cases[] = {
        {"no answer at 0x1105",
         [](const Bytes& r, Bytes a) { return r[1] == 0x04 && r[3] == 0x05 ? Bytes{} : a; },
         NoAnswer(0x1105)},
        {"another unit's answer",
         [](const Bytes& r, Bytes a) {
             if (r[1] != 0x04 || r[3] != 0x01) return a;
             a[0] = 2;
             return WithCrc(Bytes(a.begin(), a.end() - 2));
         },
         Damaged(0x1101, AnswerKind::kUnit)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.options.changedOnly = true;
        rig.Open(kFile);
        FakeDrive drive = Holding();
        drive.tamper = c.tamper;
        rig.Write();
        rig.Run(drive);
        EXPECT_EQ(rig.Reasons(), std::vector<Reason>{c.reason});
        EXPECT_EQ(Sent(rig, 0x06), 0u);
    }
    // Every answer comes twice: the surplus one makes the read out of step.
    Rig rig;
    rig.options.changedOnly = true;
    rig.Open(kFile);
    FakeDrive drive = Holding();
    DriveTiming twice;
    twice.twiceAfterMs = 5;
    rig.Write();
    rig.RunTimed(drive, twice);
    EXPECT_EQ(rig.Reasons(), std::vector<Reason>{Why(ReasonCode::kOutOfStep)});
    EXPECT_EQ(Sent(rig, 0x06), 0u);
}

TEST(DryRun, ReadsAndPlansButSendsNoWrite) {
    for (bool changedOnly : {false, true}) {
        SCOPED_TRACE(changedOnly);
        Rig rig;
        rig.options.dryRun = true;
        rig.options.changedOnly = changedOnly;
        rig.options.backupPath = "before.csv";  // a dry run changes nothing, not even a file
        rig.Open(kFile);
        FakeDrive drive = Holding();
        rig.Write();
        rig.Run(drive);
        EXPECT_EQ(rig.Reasons(), kCompleted);
        EXPECT_EQ(Sent(rig, 0x06), 0u);
        EXPECT_TRUE(rig.files.saves.empty());
        const PassResult& r = rig.Result();
        ASSERT_EQ(r.differences.size(), 3u);
        EXPECT_EQ(r.differences[0].address, 0x1101);
        EXPECT_EQ(r.differences[0].fileValue, "0008");
        EXPECT_EQ(r.differences[0].driveValue, "0001");
        EXPECT_EQ(r.differences[1].address, 0x1105);
        EXPECT_EQ(r.differences[2].address, 0x1106);
        EXPECT_EQ(r.differences[2].fileValue, "0006");
        EXPECT_EQ(r.registersInFile, 5u);
        // What a write would clamp: every clamped line of a whole write, the sent ones of a
        // changed-only one.
        EXPECT_EQ(r.registersWritten, changedOnly ? 3u : 5u);
        EXPECT_EQ(r.rangeReport, changedOnly ? "ADDR:1105\tDATA:0009\tMAX:5\r\n"
                                             : "ADDR:10FF\tDATA:0100\tMAX:99\r\n"
                                               "ADDR:1105\tDATA:0009\tMAX:5\r\n");
        EXPECT_TRUE(rig.events.rangeReport.empty());  // nothing went out with a clamped value
    }
}
