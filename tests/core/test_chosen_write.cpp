// Writing some lines of the opened file: the rows a compare found, a few of them chosen, go
// out as a WRITE of those lines alone, and what the front end shows of that write before it
// starts (each line's value and clamp) is what the pass then sends.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/chosen_write.h"
#include "fakes.h"

using namespace torvane;
using namespace torvane::testing;

namespace {

using Writes = std::vector<std::pair<uint16_t, uint16_t>>;

// Runs a WRITE over the rig's file and gives what the drive was sent.
Writes WriteAll(Rig& rig, FakeDrive& drive) {
    drive.writes.clear();
    rig.Write();
    rig.Run(drive);
    return drive.writes;
}

}  // namespace

// Compare, choose two of the three rows, write them: the drive gets those two values and
// nothing else, the file's own bytes stay as they were, and a second compare finds only the
// row left out, at its line.
TEST(ChosenWrite, TheChosenRowsOfACompareAreWrittenAndNothingElse) {
    const std::string text = Line(0x1100, "4000") + Line(0x1101, "0007") + Line(0x1102, "0100") +
                             Line(0x1103, "0200") + Line(0x1113, "4500");
    Rig rig;
    FakeDrive drive;
    drive.registers = {{0x1100, 3000}, {0x1101, 7}, {0x1102, 50}, {0x1103, 250}, {0x1113, 4500}};
    ASSERT_EQ(rig.Open(text), std::nullopt);
    rig.Compare();
    rig.Run(drive);
    const std::vector<CompareEntry> rows = rig.Result().differences;
    ASSERT_EQ(rows.size(), 3u);
    std::vector<uint32_t> lines;
    for (const CompareEntry& row : rows) lines.push_back(row.line);
    EXPECT_EQ(lines, (std::vector<uint32_t>{0, 2, 3}));

    const CParameterFile whole = std::move(*rig.file);
    rig.file = ChooseLines(whole, {rows[2].line, rows[0].line}).file;
    EXPECT_EQ(rig.file->Path(), whole.Path());
    EXPECT_EQ(WriteAll(rig, drive), (Writes{{0x1100, 4000}, {0x1103, 200}}));
    EXPECT_EQ(rig.Reasons().back(), Reason{});
    EXPECT_EQ(rig.files.files["params.csv"], text);
    EXPECT_EQ(rig.files.saves, std::vector<std::string>{});

    ASSERT_EQ(rig.Open(text), std::nullopt);
    rig.Compare();
    rig.Run(drive);
    ASSERT_EQ(rig.Result().differences.size(), 1u);
    EXPECT_EQ(rig.Result().differences[0].address, 0x1102);
    EXPECT_EQ(rig.Result().differences[0].line, 2u);
}

// What WriteValues says a write will send, clamps included, is what the pass sends, for
// lines chosen in any order: chosen lines are held to the partners among them, as any file is.
TEST(ChosenWrite, ThePreviewOfAPartIsWhatItsPassSends) {
    // DRV01 (1100) may not exceed DRV20 (1113) where the file holds DRV20; DRV04 (1103)
    // has a maximum of its own. The small-model file starts with a line naming no model.
    const std::string large =
        Line(0x1100, "5000") + Line(0x1101, "0000") + Line(0x1103, "09999") + Line(0x1113, "4500");
    std::string small = Line(0x0100, "0005");
    for (const uint16_t a : FactsOf(DriveModel::kSmall).addresses) small += Line(a, "65000");
    struct Case {
        const char* name;
        const std::string* text;
        std::vector<size_t> chosen;
        std::vector<std::string> clampedTo;  // each line's, in the file's order
    } cases[] = {
        {"every line", &large, {0, 1, 2, 3}, {"MAX:4500", "", "MAX:6000", ""}},
        {"out of order, DRV20 with DRV01", &large, {3, 0}, {"MAX:4500", ""}},
        {"DRV01 without its partner", &large, {0, 2}, {"", "MAX:6000"}},
        {"a line chosen twice", &large, {1, 1}, {""}},
        {"a line that names no model, then small-model lines", &small, {0, 1, 2, 40}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        FakeDrive drive;
        const CParameterFile whole(*c.text, "whole.csv");
        rig.file = ChooseLines(whole, c.chosen).file;
        const std::vector<EncodedValue> preview = WriteValues(*rig.file);
        Writes expected;
        std::string report;
        for (size_t k = 0; k < preview.size(); ++k) {
            expected.emplace_back(rig.file->Lines()[k].Address(), preview[k].value);
            report += preview[k].rangeReport;
            if (k >= c.clampedTo.size()) continue;
            EXPECT_EQ(ClampedTo(preview[k]), c.clampedTo[k]) << "line " << k;
        }
        EXPECT_FALSE(preview.empty());
        EXPECT_EQ(WriteAll(rig, drive), expected);
        EXPECT_EQ(rig.Result().rangeReport, report);
        EXPECT_EQ(rig.Reasons().back(), Reason{});
    }
}

// Nothing chosen is a file with no parameter line: nothing to preview, and a pass over it
// refuses before anything is sent.
TEST(ChosenWrite, NothingChosenSendsNothing) {
    Rig rig;
    FakeDrive drive;
    const CParameterFile whole(Line(0x1100, "0100"), "whole.csv");
    rig.file = ChooseLines(whole, {}).file;
    EXPECT_TRUE(WriteValues(*rig.file).empty());
    EXPECT_EQ(WriteAll(rig, drive), Writes{});
    EXPECT_EQ(rig.Reasons(), std::vector<Reason>{Why(ReasonCode::kNoParameterLine)});
}

// A Data field the write cannot send stops it before anything goes out, and the reason names
// the line as the opened file counts it, not as the chosen lines alone do.
TEST(ChosenWrite, ARefusedLineIsNamedAsTheOpenedFileCountsIt) {
    Rig rig;
    FakeDrive drive;
    const CParameterFile whole(
        Line(0x1100, "0100") + Line(0x1101, "0200") + Line(0x1102, "12x4") + Line(0x1103, "0300"),
        "whole.csv");
    ChosenLines chosen = ChooseLines(whole, {2, 0, 9});
    EXPECT_EQ(chosen.lines, (std::vector<size_t>{0, 2}));
    rig.file = std::move(chosen.file);
    EXPECT_EQ(WriteAll(rig, drive), Writes{});
    const Reason stopped = rig.Reasons().back();
    EXPECT_EQ(stopped, DataRefused(ReasonCode::kDataNumber, 2, 0x1102));
    EXPECT_EQ(chosen.InWholeFile(stopped), DataRefused(ReasonCode::kDataNumber, 3, 0x1102));
    EXPECT_EQ(chosen.InWholeFile(Reason{}), Reason{});
}
