// Block reads: runs of lines whose registers follow one another in the file's order go out
// as one function 4 request; the values go to their lines exactly as single answers would.
// A drive that refuses block reads, or does not answer them, is read one register a request
// for the rest of the pass, and nothing is lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "catalogue/catalogue.h"
#include "catalogue/registers.h"
#include "fakes.h"

using namespace torvane;
using namespace torvane::testing;

namespace {

std::string WholeFile(DriveModel model) {
    std::string text;
    for (uint16_t a : FactsOf(model).addresses) text += Line(a, "0000");
    return text;
}

// A drive holding a value of its own in every register of both models.
FakeDrive Varied() {
    FakeDrive drive;
    for (DriveModel m : {DriveModel::kLarge, DriveModel::kSmall})
        for (uint16_t a : FactsOf(m).addresses)
            drive.registers[a] = static_cast<uint16_t>(a * 7 + 3);
    return drive;
}

struct Outcome {
    std::string saved;
    size_t requests = 0;
    PassResult result;
    int32_t stepped = 0;
};

Outcome Read(const std::string& text, uint16_t block, FakeDrive drive,
             PassKind kind = PassKind::kRead, int retries = 0) {
    Rig rig;
    rig.options.block = block;
    rig.link.Configure({kDefaultAnswerTimeoutMs, retries});
    rig.Open(text);
    rig.Start(kind);
    rig.Run(drive);
    return {rig.Saved(), rig.port.sent.size(), rig.Result(), rig.events.stepped};
}

// A request's register count.
uint16_t CountOf(const Bytes& request) {
    return static_cast<uint16_t>(request[4] << 8 | request[5]);
}

}  // namespace

TEST(BlockReads, SaveExactlyWhatSingleReadsSave) {
    std::string reordered;
    {
        std::vector<uint16_t> a(FactsOf(DriveModel::kLarge).addresses.begin(),
                                FactsOf(DriveModel::kLarge).addresses.end());
        // Shuffled, but for 0x1C29: a read ends one line after it.
        std::shuffle(a.begin(), a.end() - 1, std::mt19937(7));
        for (uint16_t address : a) reordered += Line(address, "0000");
    }
    std::string subset;
    // Two runs the catalogue holds, then four registers it does not (0x1C20, 0x1C21 are no
    // codes of the model): 2 block requests and 4 single ones.
    for (uint16_t a : {0x1100, 0x1101, 0x1102, 0x1200, 0x1201, 0x1C20, 0x1C21, 0x0100, 0x0101})
        subset += Line(a, "0000");
    const struct {
        const char* name;
        std::string text;
        size_t blockRequests;  // with --block 125
    } cases[] = {
        {"large", WholeFile(DriveModel::kLarge), 83},
        {"small", WholeFile(DriveModel::kSmall), 5},
        {"reordered", reordered, 0},
        {"subset, with registers no catalogue holds", subset, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome single = Read(c.text, 1, Varied());
        ASSERT_EQ(single.result.end, PassEnd::kCompleted);
        for (uint16_t block : {2, 10, 125}) {
            SCOPED_TRACE(block);
            const Outcome blocks = Read(c.text, block, Varied());
            EXPECT_EQ(blocks.result.end, PassEnd::kCompleted);
            EXPECT_EQ(blocks.saved, single.saved);
            EXPECT_EQ(blocks.stepped, single.stepped);  // the bar counts registers
            EXPECT_FALSE(blocks.result.blocksRefused);
            EXPECT_LE(blocks.requests, single.requests);
            if (block == 125 && c.blockRequests) {
                EXPECT_EQ(blocks.requests, c.blockRequests);
            }
        }
    }
}

TEST(BlockReads, RequestsFollowTheFileAndNeverExceedTheBlock) {
    Rig rig;
    rig.options.block = 3;
    // 0x1104 does not exist in the large model: 0x1103 and 0x1105 are not one run.
    rig.Open(Line(0x1100, "0000") + Line(0x1101, "0000") + Line(0x1102, "0000") +
             Line(0x1103, "0000") + Line(0x1105, "0000") + Line(0x1106, "0000"));
    FakeDrive drive = Varied();
    rig.Read();
    rig.Run(drive);
    ASSERT_EQ(rig.port.sent.size(), 3u);
    EXPECT_EQ(rig.port.sent[0], WithCrc({0x01, 0x04, 0x11, 0x00, 0x00, 0x03}));
    EXPECT_EQ(rig.port.sent[1], ReadRequest(0x1103));
    EXPECT_EQ(rig.port.sent[2], WithCrc({0x01, 0x04, 0x11, 0x05, 0x00, 0x02}));
}

// Refused (exception 01, 02 or 03) or not answered: the rest of the pass goes one register a
// request, from the register the block began with; the saved bytes are a single read's.
TEST(BlockReads, ADriveThatWillNotTakeThemIsReadOneRegisterAtATime) {
    const std::string text = WholeFile(DriveModel::kLarge);
    const Outcome single = Read(text, 1, Varied());
    for (int how : {1, 2, 3, 0}) {
        SCOPED_TRACE(how == 0 ? "no answer" : "exception " + std::to_string(how));
        FakeDrive drive = Varied();
        int blocksSeen = 0;
        drive.tamper = [&](const Bytes& r, Bytes a) {
            if (r[1] != 0x04 || CountOf(r) == 1) return a;
            // The first block is answered, later ones are not: the switch comes mid-pass.
            if (++blocksSeen == 1) return a;
            return how == 0 ? Bytes{} : WithCrc({r[0], 0x84, static_cast<uint8_t>(how)});
        };
        for (int retries : {0, 2}) {
            const Outcome o = Read(text, 125, drive, PassKind::kRead, retries);
            EXPECT_EQ(o.result.end, PassEnd::kCompleted);
            EXPECT_TRUE(o.result.blocksRefused);
            EXPECT_EQ(o.saved, single.saved);
            EXPECT_EQ(o.stepped, single.stepped);
            blocksSeen = 0;
        }
    }
    // Another refusal (04, the drive failed) stops the pass as a single request's would.
    FakeDrive failing = Varied();
    failing.tamper = [](const Bytes& r, Bytes a) {
        return CountOf(r) > 1 ? WithCrc({r[0], 0x84, 0x04}) : a;
    };
    const Outcome o = Read(text, 125, failing);
    EXPECT_EQ(o.result.end, PassEnd::kStopped);
}

// Compare, the backup before a write and the verify after it read in blocks too, with the
// same outcome as single requests.
TEST(BlockReads, CompareBackupAndVerifyToo) {
    std::string text = WholeFile(DriveModel::kSmall);
    const std::string changed = Line(0xD20F, "5000");
    const size_t at = text.find("ID:01,Addr:D20F");
    text.replace(at, changed.size(), changed);
    for (PassKind kind : {PassKind::kCompare, PassKind::kWrite}) {
        Outcome outcomes[2];
        for (int b = 0; b < 2; ++b) {
            Rig rig;
            rig.options.block = b ? 125 : 1;
            rig.options.verify = true;
            rig.options.backupPath = "b.csv";
            rig.Open(text);
            FakeDrive drive = Varied();
            rig.Start(kind);
            rig.Run(drive);
            outcomes[b] = {rig.files.files["b.csv"], rig.port.sent.size(), rig.Result(), 0};
        }
        EXPECT_LT(outcomes[1].requests, outcomes[0].requests);
        EXPECT_EQ(outcomes[1].result.end, outcomes[0].result.end);
        EXPECT_EQ(outcomes[1].saved, outcomes[0].saved);  // the backup
        EXPECT_EQ(outcomes[1].result.driveValues, outcomes[0].result.driveValues);
        EXPECT_EQ(outcomes[1].result.differences.size(), outcomes[0].result.differences.size());
        EXPECT_EQ(outcomes[1].result.mismatches.size(), outcomes[0].result.mismatches.size());
    }
}

namespace {

// A whole large-model file whose every register gets a value of its own.
std::string ValuedFile(DriveModel model) {
    std::string text;
    for (uint16_t a : FactsOf(model).addresses) {
        char data[8];
        if (IsHexFormRegister(a))
            std::snprintf(data, sizeof data, "%04X", (a * 5 + 1) & 0x3FF);
        else
            std::snprintf(data, sizeof data, "%04u", a % 50u);
        text += Line(a, data);
    }
    return text;
}

struct Written {
    PassResult result;
    std::map<uint16_t, uint16_t> registers;
    std::vector<Bytes> sent;
    std::string clamps;  // the range report lines as the events gave them
};

Written WriteFile(const std::string& text, uint16_t block, FakeDrive drive, int retries = 0) {
    Rig rig;
    rig.options.block = block;
    rig.options.blockWrites = true;
    rig.link.Configure({kDefaultAnswerTimeoutMs, retries});
    rig.Open(text);
    rig.Write();
    rig.Run(drive);
    return {rig.Result(), drive.registers, rig.port.sent, rig.events.rangeReport};
}

size_t OfFunction(const std::vector<Bytes>& sent, uint8_t function) {
    return static_cast<size_t>(
        std::count_if(sent.begin(), sent.end(), [&](const Bytes& f) { return f[1] == function; }));
}

}  // namespace

// Block writes: function 16 over the runs block reads take (never more than 123 registers), a
// run of one register with function 6; the drive ends as after single writes.
TEST(BlockWrites, LeaveTheDriveAsSingleWritesDo) {
    for (DriveModel model : {DriveModel::kLarge, DriveModel::kSmall}) {
        SCOPED_TRACE(FactsOf(model).label);
        const std::string text = ValuedFile(model);
        const Written single = WriteFile(text, 1, FakeDrive{});
        ASSERT_EQ(single.result.end, PassEnd::kCompleted);
        EXPECT_EQ(OfFunction(single.sent, 0x10), 0u);
        for (uint16_t block : {2, 125}) {
            SCOPED_TRACE(block);
            const Written blocks = WriteFile(text, block, FakeDrive{});
            EXPECT_EQ(blocks.result.end, PassEnd::kCompleted);
            EXPECT_EQ(blocks.registers, single.registers);
            EXPECT_EQ(blocks.clamps, single.clamps);
            EXPECT_FALSE(blocks.result.blockWritesRefused);
            // The same runs as a block read of at most 123 registers.
            const Outcome reads = Read(text, std::min<uint16_t>(block, 123), Varied());
            EXPECT_EQ(blocks.sent.size(), reads.requests);
            for (const Bytes& f : blocks.sent) {
                if (f[1] != 0x10) continue;
                const uint16_t count = CountOf(f);
                EXPECT_GT(count, 1u);
                EXPECT_LE(count, std::min<uint16_t>(block, 123));
                EXPECT_EQ(f.size(), 9u + 2 * count);
            }
        }
    }
}

// Refused (01, 02, 03) or unanswered: the rest of the pass goes one register a request with
// function 6, from the refused run's first register; the range report is not said twice.
TEST(BlockWrites, ADriveThatWillNotTakeThemIsWrittenOneRegisterAtATime) {
    const std::string text = ValuedFile(DriveModel::kLarge) + Line(0x1C2A, "0000");
    const Written single = WriteFile(text, 1, FakeDrive{});
    for (int how : {1, 2, 3, 0}) {
        for (int retries : {0, 2}) {
            SCOPED_TRACE((how == 0 ? "no answer" : "exception " + std::to_string(how)) +
                         " retries " + std::to_string(retries));
            FakeDrive drive;
            int blocksSeen = 0;
            drive.tamper = [&](const Bytes& r, Bytes a) {
                if (r[1] != 0x10) return a;
                if (++blocksSeen <= 2) return a;  // the switch comes mid-pass
                return how == 0 ? Bytes{} : WithCrc({r[0], 0x90, static_cast<uint8_t>(how)});
            };
            const Written o = WriteFile(text, 125, drive, retries);
            EXPECT_EQ(o.result.end, PassEnd::kCompleted);
            EXPECT_TRUE(o.result.blockWritesRefused);
            EXPECT_EQ(o.registers, single.registers);
            EXPECT_EQ(o.clamps, single.clamps);
            // Two answered blocks, then the third once (a refusal is not asked again) or as
            // often as the retries allow.
            EXPECT_EQ(OfFunction(o.sent, 0x10), 2u + (how == 0 ? retries + 1u : 1u));
        }
    }
    FakeDrive failing;
    failing.tamper = [](const Bytes& r, Bytes a) {
        return r[1] == 0x10 ? WithCrc({r[0], 0x90, 0x04}) : a;
    };
    EXPECT_EQ(WriteFile(text, 125, failing).result.end, PassEnd::kStopped);
}

// A function 16 answer echoes address and quantity and is paired by them: an echo of another
// block (another write's, late) fails the pass cleanly, and nothing is written after it; a
// late echo of the same request's first try counts for it, and the pass stays exact.
TEST(BlockWrites, AnswersArePairedByTheirEcho) {
    const std::string text = ValuedFile(DriveModel::kLarge);
    for (int field : {2, 3, 4, 5}) {  // address high, low, quantity high, low
        SCOPED_TRACE(field);
        FakeDrive drive;
        int blocksSeen = 0;
        drive.tamper = [&](const Bytes& r, Bytes a) {
            if (r[1] != 0x10 || ++blocksSeen != 2) return a;
            a[field] ^= 0x01;
            return WithCrc(Bytes(a.begin(), a.begin() + 6));
        };
        const Written o = WriteFile(text, 125, drive);
        EXPECT_EQ(o.result.reason.code, ReasonCode::kDamagedAnswer);
        EXPECT_EQ(o.result.reason.damage, AnswerKind::kEcho);
        EXPECT_EQ(OfFunction(o.sent, 0x10), 2u);
        EXPECT_EQ(o.sent.back()[1], 0x10);
    }
    // The first block's answer comes after the time-out: the retry goes, and the late echo of
    // the first try is taken for it; the retry's own echo is owed and dropped.
    Rig rig;
    rig.options.block = 125;
    rig.options.blockWrites = true;
    rig.link.Configure({100, 1});
    rig.Open(text);
    FakeDrive drive;
    DriveTiming late;
    late.latencyMs = [](size_t k) { return k == 0 ? uint64_t{150} : uint64_t{1}; };
    rig.Write();
    rig.RunTimed(drive, late);
    EXPECT_EQ(rig.port.sent[0][1], 0x10);
    EXPECT_EQ(rig.Result().counts.retries, 1u);
    EXPECT_EQ(rig.Reasons(), kCompleted);
    EXPECT_EQ(drive.registers, WriteFile(text, 1, FakeDrive{}).registers);
}
