// The parameter file, parsed once: OPEN turns its bytes into one record per line (unit,
// register address, Data text and the value it stands for, label, the line's own bytes), and
// every later step (the pass plan, the write encoding, labels, the compare, the save) reads
// the records. The one set of rules for the Data field lives here too.
// Not for file I/O (IFileStore does it) or for what a pass does with the lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/model.h"
#include "core/ports.h"
#include "core/reason.h"

namespace torvane {

// The forms a Data field may take: four hexadecimal digits (at a hex-form register only),
// four or five decimal digits, or a minus sign and four or five decimal digits. Anything
// else, longer or shorter, is no form at all.
enum class DataForm : uint8_t { kNone, kHex, kDigits4, kDigits5, kMinus4, kMinus5 };

struct DataValue {
    DataForm form = DataForm::kNone;
    // kHex: 0-65535; the decimal forms: the number as written, sign included.
    int32_t value = 0;
    bool Decimal() const { return form != DataForm::kNone && form != DataForm::kHex; }
};

// The one reading of a Data field: `hexForm` says the register takes four hexadecimal digits.
DataValue ParseDataField(std::string_view text, bool hexForm);

// The 16 bits a Data text stands for, as a read pass would have written them: four
// hexadecimal digits at a hex-form register, else a decimal form from -32768 to 65535, a
// negative one as its two's complement. Nothing for any other text.
std::optional<uint16_t> DataBits(std::string_view text, bool hexForm);
// The same of a field already read.
std::optional<uint16_t> DataBits(const DataValue& data);

// One line of the file. Its texts are views into the file's bytes.
struct ParameterLine {
    std::string_view text;         // the line without its LF (a CR before it is kept)
    std::string_view addressText;  // the Addr field's value as written ("1100", "d250")
    std::string_view dataText;     // the Data field's value, up to the next comma
    std::string_view label;        // from the comma after the Data field, without a CR
    int16_t unit = -1;             // two hexadecimal digits, else -1
    int32_t address = -1;          // four hexadecimal digits, else -1
    bool hexForm = false;          // the register takes four hexadecimal digits
    DataValue data;                // ParseDataField of dataText, in the register's form

    // A parameter line names a unit with two hexadecimal digits and a register with four.
    // Blank lines, header rows and other text are not.
    bool IsParameterLine() const { return unit >= 0 && address >= 0; }
    uint16_t Address() const { return static_cast<uint16_t>(address); }
};

// A line split into its fields (exposed for the tests and the fuzzer).
ParameterLine ParseLine(std::string_view text);

class CParameterFile {
  public:
    // Parses `bytes` (already checked by OpenParameterFile, or a test's text).
    CParameterFile(std::string bytes, std::string utf8Path);

    const std::string& Path() const { return m_path; }
    const std::string& Bytes() const { return *m_bytes; }
    // Every line, split at LF; a text ending in LF has an empty last line.
    const std::vector<ParameterLine>& Lines() const { return m_lines; }
    // The model a pass assumes until a line names one, by the file's size (the small one up
    // to 24576 bytes).
    DriveModel PresetModel() const;
    // The first line whose address begins with a model's digit ("D", "1"), and that model.
    std::optional<size_t> DetectionLine() const { return m_detectionLine; }
    DriveModel DetectedModel() const { return m_detectedModel; }

  private:
    std::unique_ptr<const std::string> m_bytes;  // fixed in memory: the lines view into it
    std::string m_path;
    std::vector<ParameterLine> m_lines;
    std::optional<size_t> m_detectionLine;
    DriveModel m_detectedModel = DriveModel::kSmall;
};

// True when the text has a carriage return that neither ends the text nor comes before a
// line feed: lines ended by CR alone, which the program would take for one long line.
bool HasCarriageReturnOnly(std::string_view text);
// True when the text has bytes no text file holds: control characters other than TAB, CR
// and LF (a NUL of UTF-16 text, a spreadsheet's binary format, a picture).
bool HasNonTextBytes(std::string_view text);

// The file a read pass saves to: the opened path with ".csv" appended unless it already
// ends in ".csv" in any case. The path's own case is kept.
std::string TransferLogFileName(std::string_view path);

// A parameter file with a line for every register of the model's catalogue, in its order,
// Data 0000: what a first read of a drive starts from when there is no file of it yet.
std::string CompleteParameterFile(DriveModel model);

// OPEN: reads the file through the store and parses it, or says why not (kFileBusy with the
// OS's reason, kNotText, kCrOnlyLineEnds).
struct OpenResult {
    std::optional<CParameterFile> file;
    Reason reason;  // why there is no file; kCompleted when opened
};
OpenResult OpenParameterFile(IFileStore& files, const std::string& utf8Path);

}  // namespace torvane
