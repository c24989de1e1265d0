// What a technician can add to a pass: retries on a noisy line, another unit, a compare
// with the drive, a read-back after writing and a backup before it. Each is off (or at the
// program's old value) by default; the tests switch them on one at a time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "fakes.h"

using namespace torvane;
using namespace torvane::testing;

namespace {

const Reason kComplete = Reason{};

std::string ThreeLines() {
    return Line(0x1100, "0001") + Line(0x1101, "0002") + Line(0x1102, "0003");
}

Bytes Damage(const char* how, const Bytes& request, Bytes answer) {
    const std::string kind = how;
    if (kind == "crc") answer.back() ^= 0x01;
    if (kind == "unit") {
        answer[0] ^= 0x03;
        answer = WithCrc(Bytes(answer.begin(), answer.end() - 2));
    }
    if (kind == "function") answer[1] = 0x03;
    if (kind == "echo or count") {
        answer[request[1] == 0x04 ? 2 : 5] ^= 0x01;
        answer = WithCrc(Bytes(answer.begin(), answer.end() - 2));
    }
    if (kind == "no answer") answer.clear();
    return answer;
}

}  // namespace

// A missing or damaged answer is sent again, up to the count set; the pass completes and
// counts what happened. Without retries the same fault ends the pass as it always did.
TEST(Retries, AMissingOrDamagedAnswerIsSentAgain) {
    const struct {
        const char* fault;
        Reason without;  // the second request's (0x1101); for a read, with the count's damage
        uint32_t damaged;
        // Registers a read takes a second time: after a whole answer that was not the one
        // awaited, every one of them.
        uint32_t again;
    } faults[] = {
        {"no answer", NoAnswer(0x1101), 0, 0},
        {"crc", Damaged(0x1101, AnswerKind::kCrc), 1, 0},
        {"unit", Damaged(0x1101, AnswerKind::kUnit), 1, 3},
        {"function", Damaged(0x1101, AnswerKind::kFunction), 1, 0},
        {"echo or count", Damaged(0x1101, AnswerKind::kEcho), 1, 3},
    };
    for (bool read : {true, false}) {
        for (const auto& f : faults) {
            for (int retries : {0, 2}) {
                SCOPED_TRACE(std::string(f.fault) + (read ? " read" : " write") + " retries " +
                             std::to_string(retries));
                Rig rig;
                rig.link.Configure({kDefaultAnswerTimeoutMs, retries});
                rig.Open(ThreeLines());
                FakeDrive drive;
                int n = 0;
                drive.tamper = [&](const Bytes& r, Bytes a) {
                    return ++n == 2 ? Damage(f.fault, r, a) : a;
                };
                read ? rig.Read() : rig.Write();
                rig.Run(drive);
                const LinkCounts& c = rig.Result().counts;
                if (retries == 0) {
                    Reason without = f.without;
                    if (read && without.damage == AnswerKind::kEcho)
                        without.damage = AnswerKind::kLength;
                    EXPECT_EQ(rig.Reasons(), std::vector<Reason>{without});
                    EXPECT_EQ(rig.port.sent.size(), 2u);
                    EXPECT_EQ(c.retries, 0u);
                } else {
                    EXPECT_EQ(rig.Reasons(), std::vector<Reason>{kComplete});
                    EXPECT_EQ(rig.port.sent[1], rig.port.sent[2]);  // the same request again
                    // The first try's answer never came whole, so it was given up, and a fence
                    // went before the next register (a read of two); a read after a foreign
                    // answer takes its registers a second time, and the readings agree.
                    const uint32_t again = read ? f.again : 0;
                    EXPECT_EQ(rig.port.sent.size(), 5u + again);
                    EXPECT_EQ(c.requests, 5u + again);
                    EXPECT_EQ(c.answers, 4u + again);
                    EXPECT_EQ(c.givenUp, 1u);
                    EXPECT_EQ(c.fences, 1u);
                    EXPECT_EQ(c.retries, 1u);
                    EXPECT_EQ(c.damaged, f.damaged);
                    if (read) {
                        EXPECT_NE(rig.Saved().find("Addr:1101,Data:0000"), std::string::npos);
                    }
                }
                EXPECT_EQ(rig.port.discards, static_cast<int>(rig.port.sent.size()));
            }
        }
    }
}

TEST(Retries, WhenTheyRunOutThePassEndsWithTheLastFailure) {
    Rig rig;
    rig.link.Configure({kDefaultAnswerTimeoutMs, 3});
    rig.Open(ThreeLines());
    FakeDrive drive;
    drive.tamper = [](const Bytes& r, Bytes a) { return r[3] == 0x01 ? Damage("crc", r, a) : a; };
    rig.Read();
    rig.Run(drive);
    EXPECT_EQ(rig.Reasons(), std::vector<Reason>{Damaged(0x1101, AnswerKind::kCrc)});
    EXPECT_EQ(rig.port.sent.size(), 5u);  // the first request, then the second four times
    EXPECT_EQ(rig.Result().counts.retries, 3u);
    EXPECT_EQ(rig.Result().counts.damaged, 4u);
    EXPECT_TRUE(rig.files.saves.empty());
    EXPECT_TRUE(rig.Ended());
}

TEST(Retries, ARefusalIsNeverSentAgain) {
    Rig rig;
    rig.link.Configure({kDefaultAnswerTimeoutMs, 5});
    rig.Open(ThreeLines());
    FakeDrive drive;
    drive.tamper = [](const Bytes& r, Bytes a) {
        return r[3] == 0x01 ? WithCrc({0x01, static_cast<uint8_t>(r[1] | 0x80), 0x02}) : a;
    };
    rig.Write();
    rig.Run(drive);
    EXPECT_EQ(rig.Reasons(), std::vector<Reason>{Refused(0x1101, 2)});
    EXPECT_EQ(rig.port.sent.size(), 2u);
    EXPECT_EQ(rig.Result().counts.retries, 0u);
}

// After a request that had to be sent again, the drive still owes an answer to its first
// try. The next register is asked for only once that answer has come and been dropped:
// taken for the next register's answer it would be a wrong value.
TEST(Retries, AnAnswerStillOwedAfterARetryIsNeverTakenForTheNextRequest) {
    Rig rig;
    rig.link.Configure({kDefaultAnswerTimeoutMs, 1});
    rig.Open(ThreeLines());
    FakeDrive drive;
    drive.registers = {{0x1100, 1}, {0x1101, 2}, {0x1102, 3}};
    rig.Read();
    rig.Feed(drive.Answer(rig.port.sent.back()));
    const Bytes late = drive.Answer(rig.port.sent.back());  // 0x1101's, late
    rig.Expire();                                           // 0x1101 goes again
    ASSERT_EQ(rig.port.sent.size(), 3u);
    rig.Feed(late);  // the first try's answer comes now, and is taken: same register
    EXPECT_TRUE(rig.link.Busy());
    EXPECT_EQ(rig.port.sent.size(), 3u);           // the next request waits
    rig.Feed(drive.Answer(rig.port.sent.back()));  // the second try's answer: dropped
    ASSERT_EQ(rig.port.sent.size(), 4u);
    EXPECT_EQ(rig.port.sent[3], ReadRequest(0x1102));
    rig.answeredFrames = 3;  // the drive has answered the first three frames above
    rig.Run(drive);
    EXPECT_EQ(rig.Reasons(), std::vector<Reason>{kComplete});
    const std::string saved = rig.Saved();
    EXPECT_NE(saved.find("Addr:1101,Data:0002,"), std::string::npos);
    EXPECT_NE(saved.find("Addr:1102,Data:0003,"), std::string::npos);
}

// The unit is the requests' unit byte and the answers' expected unit; the file keeps 01.
TEST(Unit, RequestsGoToTheUnitSetAndTheFileKeepsItsIdColumn) {
    for (uint8_t answering : {5, 1}) {
        SCOPED_TRACE(static_cast<int>(answering));
        Rig rig;
        rig.options.unit = 5;
        rig.Open(ThreeLines());
        FakeDrive drive;
        drive.tamper = [&](const Bytes& r, Bytes a) {
            if (r[0] != answering) {
                a[0] = answering;
                a = WithCrc(Bytes(a.begin(), a.end() - 2));
            }
            return a;
        };
        rig.Read();
        rig.Run(drive);
        ASSERT_FALSE(rig.port.sent.empty());
        EXPECT_EQ(rig.port.sent[0][0], 5);
        if (answering == 5) {
            EXPECT_EQ(rig.Reasons(), std::vector<Reason>{kComplete});
            EXPECT_EQ(rig.Saved().substr(0, 6), "ID:01,");
        } else {
            EXPECT_EQ(rig.Reasons(), std::vector<Reason>{Damaged(0x1100, AnswerKind::kUnit)});
        }
    }
}

// A compare reads every line's register as a read pass does and saves nothing; it lists
// exactly the registers whose drive value means something else than the file's Data.
TEST(Compare, ListsExactlyTheRegistersThatDiffer) {
    const std::string file = Line(0x1100, "0500") + Line(0x1101, "-0010") + Line(0x1709, "0A1F") +
                             Line(0x1C06, "-25536") + Line(0x1103, "05x0") + Line(0x1104, "0999");
    struct Case {
        const char* name;
        std::map<uint16_t, uint16_t> drive;
        std::vector<uint16_t> differing;
    } cases[] = {
        // M07 (0x1C06) holds 40000: the older file's -25536 is the same 16 bits. A Data
        // text that is no number never matches.
        {"none but the unreadable",
         {{0x1100, 500}, {0x1101, 0xFFF6}, {0x1709, 0x0A1F}, {0x1C06, 40000}, {0x1104, 999}},
         {0x1103}},
        {"three",
         {{0x1100, 501}, {0x1101, 0xFFF6}, {0x1709, 0x0A10}, {0x1C06, 40000}, {0x1104, 895}},
         {0x1100, 0x1709, 0x1103, 0x1104}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.Open(file);
        FakeDrive drive;
        drive.registers = c.drive;
        rig.Compare();
        rig.Run(drive);
        EXPECT_EQ(rig.Reasons(), std::vector<Reason>{kComplete});
        EXPECT_EQ(rig.Result().end, PassEnd::kCompleted);
        EXPECT_TRUE(rig.files.saves.empty());
        EXPECT_EQ(rig.Saved(), file);
        EXPECT_EQ(rig.Result().compared, 6u);
        std::vector<uint16_t> got;
        for (const CompareEntry& e : rig.Result().differences) got.push_back(e.address);
        EXPECT_EQ(got, c.differing);
        EXPECT_TRUE(OpenComesBack(rig.Result().end));
    }
    // What an entry holds: the catalogue label, the file's text, the drive's as a read
    // pass writes it.
    Rig rig;
    rig.Open(Line(0x1103, "0999"));
    FakeDrive drive;
    drive.registers = {{0x1103, 895}};
    rig.Compare();
    rig.Run(drive);
    ASSERT_EQ(rig.Result().differences.size(), 1u);
    const CompareEntry& e = rig.Result().differences[0];
    EXPECT_EQ(e.fileValue, "0999");
    EXPECT_EQ(e.driveValue, "0895");
    EXPECT_EQ(e.label, std::string(CatalogueLabel(DriveModel::kLarge, 4)));  // DRV04
    EXPECT_EQ(rig.Result().driveValues.substr(0, 26), "ID:01,Addr:1103,Data:0895,");
}

// Verify after write reads every written register back, in order, against what was sent
// (after clamping); a drive that echoed a write but kept its value fails the pass.
TEST(Verify, ReadsBackWhatWasSentAndNamesWhatDiffers) {
    const std::string file = Line(0x10FF, "0150") + Line(0x1100, "0100") + Line(0x1101, "0200");
    for (bool ignoring : {false, true}) {
        SCOPED_TRACE(ignoring ? "two writes ignored" : "all taken");
        Rig rig;
        rig.options.verify = true;
        rig.Open(file);
        FakeDrive drive;
        drive.registers = {{0x10FF, 7}, {0x1100, 8}, {0x1101, 9}};
        if (ignoring) drive.ignoreWrites = {0x1100, 0x1101};
        rig.Write();
        rig.Run(drive);
        ASSERT_EQ(rig.port.sent.size(), 6u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(rig.port.sent[3 + i][1], 0x04);
            EXPECT_EQ(rig.port.sent[3 + i][3], rig.port.sent[i][3]);  // same order
        }
        if (!ignoring) {
            EXPECT_EQ(rig.Reasons(), std::vector<Reason>{kComplete});
            EXPECT_EQ(rig.Result().end, PassEnd::kCompleted);
            EXPECT_EQ(drive.registers[0x10FF], 99);  // DRV00 clamped to its maximum, verified so
            continue;
        }
        EXPECT_EQ(rig.Reasons(), std::vector<Reason>{Mismatches(2)});
        EXPECT_EQ(rig.Result().end, PassEnd::kFailed);
        EXPECT_EQ(rig.Result().verifyReport,
                  "ADDR:1100\tSENT:0100\tREAD:0008\r\nADDR:1101\tSENT:0200\tREAD:0009\r\n");
        EXPECT_NE(rig.Result().rangeReport, "");  // DRV00's clamp
        EXPECT_TRUE(OpenComesBack(rig.Result().end));
    }
}

// Backup before write saves the drive's values of the file's registers, as a read pass
// would, before the first write; if it cannot be saved, nothing is written.
TEST(Backup, SavesTheDrivesValuesBeforeTheFirstWrite) {
    const std::string file = Line(0x10FF, "0010") + Line(0x1100, "0100") + Line(0x1C29, "0001") +
                             Line(0x1C2A, "0001") + Line(0x1C2B, "0001");
    const std::map<uint16_t, uint16_t> before = {
        {0x10FF, 5}, {0x1100, 0xFFF6}, {0x1C29, 1}, {0x1C2A, 2}, {0x1C2B, 3}};

    // What a read pass saves of the file's first four lines, for the backup to begin with.
    // A read of the whole file would be refused (it ends after the line that follows
    // 0x1C29); the backup covers every register the write will write.
    Rig reference;
    reference.Open(file.substr(0, file.rfind("ID:01,Addr:1C2B")));
    FakeDrive twin;
    twin.registers = before;
    reference.Read();
    reference.Run(twin);
    ASSERT_EQ(reference.Reasons(), std::vector<Reason>{kComplete});
    const std::string readSave = reference.Saved();

    Rig rig;
    rig.options.backupPath = "backup/params-1.csv";
    rig.Open(file);
    FakeDrive drive;
    drive.registers = before;
    rig.Write();
    rig.Run(drive);
    EXPECT_EQ(rig.Reasons(), std::vector<Reason>{kComplete});
    EXPECT_TRUE(rig.Result().backupWritten);
    const std::string backup = rig.files.files["backup/params-1.csv"];
    EXPECT_EQ(backup.rfind(readSave, 0), 0u);  // a read pass's bytes, then the register after
    EXPECT_EQ(backup.substr(readSave.size(), 26), "ID:01,Addr:1C2B,Data:0003,");
    EXPECT_EQ(drive.writes.size(), 5u);
    ASSERT_EQ(rig.port.sent.size(), 10u);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(rig.port.sent[i][1], 0x04);  // all reads first
    EXPECT_EQ(rig.Saved(), file);
}

TEST(Backup, ABackupThatCannotBeSavedWritesNothing) {
    for (const char* path : {"elsewhere.csv", "params.csv", "PARAMS.CSV"}) {
        SCOPED_TRACE(path);
        Rig rig;
        rig.options.backupPath = path;
        rig.Open(ThreeLines());
        rig.files.failSaves = true;
        FakeDrive drive;
        rig.Write();
        rig.Run(drive);
        const bool sameFile = std::string(path) != "elsewhere.csv";
        const Reason backupFailed = {.code = ReasonCode::kBackupFailed,
                                     .osReason = rig.files.LastError()};
        EXPECT_EQ(rig.Reasons(), std::vector<Reason>{sameFile ? Why(ReasonCode::kBackupIsOpenedFile)
                                                              : backupFailed});
        EXPECT_TRUE(drive.writes.empty());
        EXPECT_FALSE(rig.Result().backupWritten);
        EXPECT_EQ(rig.Result().end, sameFile ? PassEnd::kRefused : PassEnd::kFailed);
        EXPECT_TRUE(OpenComesBack(rig.Result().end));
    }
}
