// Passes over the files technicians bring, not only whole ones: subsets, reordered lines,
// header rows, blank lines, other line ends. Labels and bounds follow register addresses,
// a pass that would stop short sends nothing, every value read is written back as it was,
// and a pass cut off by a disconnect leaves nothing waiting for stray bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/limit_tables.h"
#include "catalogue/registers.h"
#include "fakes.h"

using namespace torvane;
using namespace torvane::testing;

namespace {

const Reason kComplete = Reason{};

std::string Label(DriveModel model, uint16_t address) {
    return std::string(CatalogueLabel(model, CatalogueLineOf(model, address)));
}

// The lines of a saved file, without their CR LF.
std::vector<std::string> SavedLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t offset = 0;
    while (offset < text.size()) {
        const size_t lf = text.find('\n', offset);
        std::string line = text.substr(offset, lf == std::string::npos ? lf : lf - offset);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        offset = lf == std::string::npos ? text.size() : lf + 1;
    }
    return lines;
}

std::string Expected(uint16_t address, const std::string& data, const std::string& label) {
    char head[40];
    std::snprintf(head, sizeof head, "ID:01,Addr:%04X,Data:", address);
    return head + data + label;
}

}  // namespace

// Files a pass would not carry through to their last parameter line: refused before anything
// is sent, the file untouched, OPEN back for another file.
TEST(AnyFile, FilesAPassWouldCutShortAreRefusedBeforeAnythingIsSent) {
    const std::string good = Line(0x1100, "0001") + Line(0x1101, "0002") + Line(0x1102, "0003");
    std::string binary(4096, '\0');
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>((i * 151 + 7) % 256);
    std::replace(binary.begin(), binary.end(), '\r', 'x');
    struct Case {
        const char* name;
        std::string text;
        Reason reason;
    } cases[] = {
        {"header row", "ID,Addr,Data,Name\r\n" + good, CheckLine(1)},
        {"header row alone", "ID,Addr,Data,Name\r\n", Why(ReasonCode::kNoParameterLine)},
        {"binary", binary, Why(ReasonCode::kNotText)},
        {"blank line in the middle", Line(0x1100, "0001") + "\r\n" + Line(0x1101, "0002"),
         CheckLine(2)},
        {"unit 02 in the middle", Line(0x1100, "0001") + "ID:02,Addr:1101,Data:0002,x\r\n" + good,
         CheckLine(2)},
        {"unit 02 last", good + "ID:02,Addr:1101,Data:0002,x\r\n", CheckLine(4)},
        {"address not hexadecimal", good + "ID:01,Addr:11G0,Data:0002,x\r\n", CheckLine(4)},
        {"CR-only line ends", "ID:01,Addr:1100,Data:0001,x\rID:01,Addr:1101,Data:0002,x\r",
         Why(ReasonCode::kCrOnlyLineEnds)},
    };
    for (bool read : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (read ? " (read)" : " (write)"));
            Rig rig;
            const std::optional<Reason> refusedAtOpen = rig.Open(c.text);
            if (!refusedAtOpen) read ? rig.Read() : rig.Write();
            std::vector<Reason> reasons = rig.Reasons();
            if (refusedAtOpen) reasons.push_back(*refusedAtOpen);
            EXPECT_EQ(reasons, std::vector<Reason>{c.reason});
            EXPECT_TRUE(rig.port.sent.empty());
            EXPECT_TRUE(rig.files.saves.empty());
            EXPECT_EQ(rig.Saved(), c.text);
            if (!refusedAtOpen) {
                EXPECT_EQ(rig.Result().end, PassEnd::kRefused);  // OPEN comes back
                EXPECT_FALSE(rig.link.Busy());
            }
        }
    }
}

TEST(AnyFile, WhatStillEndsAPassAsBefore) {
    // No final line end, a blank final line, the line after 0x1C29 with no parameter line
    // after it, and text that is no parameter line at the end.
    const std::string cases[] = {
        Line(0x1100, "0001") + "ID:01,Addr:1101,Data:0002,x",
        Line(0x1100, "0001") + Line(0x1101, "0002") + "\r\n",
        Line(0x1C29, "0001") + Line(0x1C2A, "0002") + "ID:02,x\r\n",
        Line(0x1100, "0001") + Line(0x1101, "0002") + "끝\r\n",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        Rig rig;
        rig.Open(text);
        FakeDrive drive;
        rig.Read();
        rig.Run(drive);
        EXPECT_EQ(rig.Reasons(), std::vector<Reason>{kComplete});
        EXPECT_EQ(rig.port.sent.size(), 2u);
    }
}

// Every answer is labelled by its own register: a file with lines left out, moved about, or
// whose model shows only after a few lines is labelled as a whole one would be, however the
// catalogue stood after an earlier pass.
TEST(AnyFile, ReadPassesLabelEveryLineByItsRegister) {
    const DriveModel L = DriveModel::kLarge;
    struct Case {
        const char* name;
        std::vector<std::pair<uint16_t, std::string>> lines;  // address, label in the file
        bool smallPassFirst;
    } cases[] = {
        {"subset", {{0x1102, ",x"}, {0x1310, ",x"}, {0x1C29, ",x"}}, false},
        {"reordered", {{0x1C06, ",x"}, {0x1100, ",a"}, {0x10FF, ",b"}}, false},
        {"model shown late",
         {{0x0100, ",내 메모"}, {0x0101, ""}, {0x1100, ",x"}, {0x1103, ",y"}},
         false},
        {"model shown late after a small-model pass",
         {{0x0100, ",내 메모"}, {0x1100, ",x"}, {0x1103, ",y"}, {0x1354, ",z"}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        FakeDrive drive;
        if (c.smallPassFirst) {
            rig.Open(Line(0xD0FF, "0000") + Line(0xD100, "0000"));
            rig.Read();
            rig.Run(drive);
            ASSERT_EQ(rig.events.models, std::vector<std::string>{"QX1"});
            rig.events.results.clear();
        }
        std::string text;
        for (const auto& [address, label] : c.lines) {
            char head[40];
            std::snprintf(head, sizeof head, "ID:01,Addr:%04X,Data:0000", address);
            text += head + label + "\r\n";
        }
        rig.Open(text);
        rig.Read();
        rig.Run(drive);
        ASSERT_EQ(rig.Reasons(), std::vector<Reason>{kComplete});
        const std::vector<std::string> saved = SavedLines(rig.Saved());
        ASSERT_EQ(saved.size(), c.lines.size());
        for (size_t k = 0; k < c.lines.size(); ++k) {
            const auto& [address, fileLabel] = c.lines[k];
            // A register the catalogue does not know keeps the label its line has.
            const std::string label =
                CatalogueLineOf(L, address) >= 0 ? Label(L, address) : fileLabel;
            EXPECT_EQ(saved[k], Expected(address, "0000", label)) << "line " << k;
        }
    }
}

// READ then WRITE of the same file writes back exactly what was read: every register of
// both models at 0, 1, its limits and, within them, 32767, 32768 and 65535.
TEST(AnyFile, EveryValueReadIsWrittenBackAsItWas) {
    int checked = 0;
    for (DriveModel model : {DriveModel::kLarge, DriveModel::kSmall}) {
        const ModelFacts& facts = FactsOf(model);
        // A file of one register has no partners: its bounds are the widest they can be.
        std::vector<int32_t> min(facts.tableEntries), max(facts.tableEntries);
        SetStartingLimits(model, {min.data(), max.data()});
        FillLimitTables(model, {}, {min.data(), max.data()});
        for (uint16_t address : facts.addresses) {
            const int32_t lo = min[address - facts.base], hi = max[address - facts.base];
            const bool hex = IsHexFormRegister(address);
            for (int32_t candidate : {0, 1, lo, hi, 32767, 32768, 65535}) {
                const uint16_t v = static_cast<uint16_t>(candidate);
                // The drive's 16 bits stand for v or, for a register that goes negative,
                // v - 65536; a value that is neither within its limits would be clamped.
                const auto within = [&](int32_t x) { return x >= lo && x <= hi; };
                if (!hex && !within(v) && !within(v - 65536)) continue;
                SCOPED_TRACE(::testing::Message() << std::hex << address << " = " << v);
                Rig rig;
                rig.Open(Line(address, "0000"));
                FakeDrive drive;
                drive.registers[address] = v;
                rig.Read();
                rig.Run(drive);
                ASSERT_EQ(rig.Reasons(), std::vector<Reason>{kComplete});
                const std::string backup = rig.Saved();
                rig.events.results.clear();
                drive.registers[address] = static_cast<uint16_t>(v ^ 0x5555);
                rig.Open(backup);
                rig.Write();
                rig.Run(drive);
                ASSERT_EQ(rig.Reasons(), std::vector<Reason>{kComplete}) << backup;
                ASSERT_EQ(drive.writes.size(), 1u);
                EXPECT_EQ(drive.writes[0].second, v) << backup;
                EXPECT_EQ(rig.Result().rangeReport, "");
                ++checked;
            }
        }
    }
    RecordProperty("round trips", checked);
    EXPECT_GT(checked, 2000);
}

// A subset write is bounded by the partners it holds, found by address, and by nothing
// else: not by whichever line happens to stand where a whole file has the partner, and not
// by an earlier file.
TEST(AnyFile, SubsetWritesAreBoundedByTheirOwnPartnersOnly) {
    struct Case {
        const char* name;
        bool smallFileFirst;
        std::string text;
        uint16_t drv01;
    } cases[] = {
        {"no DRV20 in the file", false,
         Line(0x10FF, "0005") + Line(0x1100, "5000") + Line(0x1101, "0000") + Line(0x1102, "0100") +
             Line(0x1103, "0100"),
         5000},
        {"after a small-model file", true,
         Line(0x10FF, "0005") + Line(0x1100, "5000") + Line(0x1101, "0000"), 5000},
        {"DRV20 after DRV01", false, Line(0x1100, "5000") + Line(0x1113, "4500"), 4500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        FakeDrive drive;
        if (c.smallFileFirst) {
            std::string small;
            for (uint16_t a : FactsOf(DriveModel::kSmall).addresses) small += Line(a, "1500");
            rig.Open(small);
        }
        rig.Open(c.text);
        rig.Write();
        rig.Run(drive);
        EXPECT_EQ(rig.Reasons(), std::vector<Reason>{kComplete});
        ASSERT_FALSE(drive.writes.empty());
        EXPECT_EQ(drive.registers[0x1100], c.drv01);
    }
}

// Disconnecting mid-pass leaves nothing waiting: after a reconnect and OPEN, stray bytes
// (the old pass's late answer) raise no message and change no button.
TEST(AnyFile, ADisconnectedPassTakesNoStrayBytesForAnAnswer) {
    Rig rig;
    FakeDrive drive;
    rig.Open(Line(0x1100, "0001") + Line(0x1101, "0002"));
    rig.Read();
    ASSERT_TRUE(rig.link.Busy());
    const Bytes late = drive.Answer(rig.port.sent.back());

    // The dialog: Connect unchecked.
    rig.pass->Disconnect();
    rig.link.Reset();
    EXPECT_EQ(rig.Result().end, PassEnd::kCancelled);
    EXPECT_EQ(rig.Reasons(), std::vector<Reason>{Why(ReasonCode::kCancelled)});
    EXPECT_FALSE(rig.link.Busy());
    EXPECT_FALSE(rig.clock.Running());
    rig.Open(Line(0x1100, "0001"));  // reconnected, a new file
    rig.Feed(late);
    rig.Feed({0x01, 0x04});
    EXPECT_EQ(rig.Reasons(), std::vector<Reason>{Why(ReasonCode::kCancelled)});
    EXPECT_EQ(rig.events.results.size(), 1u);
    EXPECT_EQ(rig.port.sent.size(), 1u);

    // And the next pass throws away what came before each of its requests.
    rig.answeredFrames = rig.port.sent.size();  // the old request's answer came above
    rig.Read();
    rig.Run(drive);
    EXPECT_EQ(rig.Reasons(), (std::vector<Reason>{Why(ReasonCode::kCancelled), kComplete}));
    EXPECT_EQ(rig.port.discards, static_cast<int>(rig.port.sent.size()));
    EXPECT_EQ(rig.port.discardsBeforeLast, rig.port.discards);
}
