// The parameter file, parsed once: the fields of a line, the one reading of a Data field,
// the model a file names, OPEN's refusals, and the name a read pass saves to.
#include <gtest/gtest.h>

#include "core/parameter_file.h"
#include "core/render.h"
#include "fakes.h"

using namespace torvane;
using namespace torvane::testing;

TEST(ParameterLine, FieldsFollowEachFieldsFirstColon) {
    const struct {
        const char* text;
        int unit;
        int address;
        const char* data;
        const char* label;
    } cases[] = {
        {"ID:01,Addr:1100,Data:0500,DRV01목표주파수,Addr=실제 주소-1", 1, 0x1100, "0500",
         ",DRV01목표주파수,Addr=실제 주소-1"},
        {"ID:01,Addr:1112,Data:00500\r", 1, 0x1112, "00500", ""},  // no label, the CR ends it
        {"ID:01,Addr:d250,Data:-0010,x", 1, 0xD250, "-0010", ",x"},
        {"X:0:1,Y:2,Z:3", -1, -1, "3", ""},  // field names are not looked at
        {"ID,Addr,Data,Name", -1, -1, "", ",Name"},
        {"I=D:01,Addr:1112,Data:0500,x", -1, -1, "", ",x"},  // '=' before a ':' ends the fields
        {"ID:02,Addr:11000,Data:0500,x", 2, -1, "0500", ",x"},
        {"ID:1,Addr:1100,Data:0500,x", -1, 0x1100, "0500", ",x"},
        {"", -1, -1, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const ParameterLine line = ParseLine(c.text);
        EXPECT_EQ(line.unit, c.unit);
        EXPECT_EQ(line.address, c.address);
        EXPECT_EQ(line.dataText, c.data);
        EXPECT_EQ(line.label, c.label);
        EXPECT_EQ(line.IsParameterLine(), c.unit >= 0 && c.address >= 0);
    }
}

// One set of rules for every form, and nothing longer or shorter than its form: a seventh
// character is never dropped (it was, when only the first 27 characters of a line counted).
TEST(DataField, EveryFormAndNothingElse) {
    const struct {
        const char* text;
        bool hexForm;
        DataForm form;
        int32_t value;
    } cases[] = {
        {"0500", false, DataForm::kDigits4, 500},
        {"00500", false, DataForm::kDigits5, 500},
        {"65535", false, DataForm::kDigits5, 65535},
        {"-0010", false, DataForm::kMinus4, -10},
        {"-32768", false, DataForm::kMinus5, -32768},
        {"-0000", false, DataForm::kMinus4, 0},
        {"0A1f", true, DataForm::kHex, 0x0A1F},
        {"0500", true, DataForm::kHex, 0x0500},
        {"-123456", false, DataForm::kNone, 0},
        {"-100000", false, DataForm::kNone, 0},
        {"123456", false, DataForm::kNone, 0},
        {"050", false, DataForm::kNone, 0},
        {"", false, DataForm::kNone, 0},
        {"12a4", false, DataForm::kNone, 0},
        {"+1234", false, DataForm::kNone, 0},
        {" 234", false, DataForm::kNone, 0},
        {"0A1F0", true, DataForm::kNone, 0},
        {"A1F", true, DataForm::kNone, 0},
        {"0G1F", true, DataForm::kNone, 0},
        {"-123", true, DataForm::kNone, 0},
        {"10FF", false, DataForm::kNone, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const DataValue d = ParseDataField(c.text, c.hexForm);
        EXPECT_EQ(d.form, c.form);
        if (c.form != DataForm::kNone) {
            EXPECT_EQ(d.value, c.value);
        }
    }
    EXPECT_EQ(DataBits("-0010", false), 0xFFF6);
    EXPECT_EQ(DataBits("40000", false), 40000);
    EXPECT_EQ(DataBits("-25536", false), 40000);
    EXPECT_EQ(DataBits("0A0B", true), 0x0A0B);
    EXPECT_EQ(DataBits("-32769", false), std::nullopt);
    EXPECT_EQ(DataBits("0A0B", false), std::nullopt);
}

TEST(ParameterFile, LinesSplitAtLfAndTheModelItNames) {
    // Small by its length; the first address beginning with 1 names the large model, a
    // lower-case d names none.
    const CParameterFile file(
        "ID:01,Addr:d250,Data:0000,x\r\n" + Line(0x1100, "0000") + Line(0xD100, "0000"), "p.csv");
    ASSERT_EQ(file.Lines().size(), 4u);  // the empty line after the last LF
    EXPECT_EQ(file.Lines()[3].text, "");
    EXPECT_EQ(file.Lines()[1].text, "ID:01,Addr:1100,Data:0000,x\r");
    EXPECT_EQ(file.PresetModel(), DriveModel::kSmall);
    EXPECT_EQ(file.DetectionLine(), 1u);
    EXPECT_EQ(file.DetectedModel(), DriveModel::kLarge);

    for (size_t length : {size_t{24576}, size_t{24577}}) {
        const CParameterFile sized(std::string(length, 'x'), "p.csv");
        EXPECT_EQ(sized.PresetModel(), length > 24576 ? DriveModel::kLarge : DriveModel::kSmall);
        EXPECT_FALSE(sized.DetectionLine());
    }
    EXPECT_EQ(CParameterFile("no line end", "p.csv").Lines().size(), 1u);
}

// OPEN refuses what it cannot read, what is not text, and lines ended by CR alone; the file
// stays as it was.
TEST(ParameterFile, OpenRefusesWhatAPassCouldNotCarry) {
    std::string binary(300, '\0');
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 151 + 7);
    const struct {
        std::string text;
        bool readable;
        std::optional<ReasonCode> refusal;  // nothing: opened
    } cases[] = {
        {Line(0x1100, "0500"), true, {}},
        {"", true, {}},  // empty: opened; the front ends keep READ and WRITE off
        {Line(0x1100, "0500"), false, ReasonCode::kFileBusy},
        {binary, true, ReasonCode::kNotText},
        {std::string("ID:01,Addr:1100\0,Data:0500,x\r\n", 30), true, ReasonCode::kNotText},
        {"ID:01,Addr:1100,Data:0001,x\rID:01,Addr:1101,Data:0002,x\r", true,
         ReasonCode::kCrOnlyLineEnds},
        {"ID:01,Addr:1100,Data:0001,x\r\nID:01,Addr:1101,Data:0002,x\rmore\r\n", true,
         ReasonCode::kCrOnlyLineEnds},
        {"ID:01,Addr:1100,Data:0001,x\r\nID:01,Addr:1101,Data:0002,x\r", true, {}},  // last CR
        {"ID:01,Addr:1100,Data:0001,x\nID:01,Addr:1101,Data:0002,x\n", true, {}},    // LF alone
        {"ID:01,Addr:1100,Data:0001,\t한글 이름\r\n", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        MemoryFiles files;
        files.files["p.csv"] = c.text;
        files.failReads = !c.readable;
        const OpenResult opened = OpenParameterFile(files, "p.csv");
        if (c.refusal) {
            EXPECT_EQ(opened.reason.code, *c.refusal);
        }
        EXPECT_EQ(opened.file.has_value(), !c.refusal);
        if (opened.file) {
            EXPECT_EQ(opened.file->Bytes(), c.text);
            EXPECT_EQ(opened.file->Path(), "p.csv");
        }
        EXPECT_EQ(opened.reason.osReason, c.readable ? "" : "held open by another program");
        EXPECT_TRUE(files.saves.empty());
    }
}

TEST(TransferLogFileName, KeepsCaseAndAddsCsvOnlyWhenMissing) {
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {
        {"C:\\Data\\Inverter.CSV", "C:\\Data\\Inverter.CSV"},
        {"/home/t/data.csv", "/home/t/data.csv"},
        {"/home/t/Data.Csv", "/home/t/Data.Csv"},
        {"C:\\Data\\Params.txt", "C:\\Data\\Params.txt.csv"},
        {"csv", "csv.csv"},
        {"", ".csv"},
    };
    for (const Case& c : cases) EXPECT_EQ(TransferLogFileName(c.path), c.name) << c.path;
}

// A saved line is the head, the value, the label and CR LF, appended after what is there,
// however long the label (a file's own label has no limit).
TEST(ReadLine, AppendsHeadValueLabelAndCrLfWhateverTheLabelsLength) {
    for (const size_t labelSize : {0, 1, 98, 99, 100, 101, 400}) {
        const std::string label = "," + std::string(labelSize, 'x');
        std::string out = "before\r\n";
        AppendReadLine(out, 0x1A3B, "-0123", label);
        EXPECT_EQ(out, "before\r\nID:01,Addr:1A3B,Data:-0123" + label + "\r\n") << labelSize;
    }
}
