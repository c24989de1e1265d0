// The parameter file: splitting lines into their fields, the Data field's forms, the model a
// file names, and OPEN. Not for the pass (pass.cpp) or the limits (limits.cpp).
#include "core/parameter_file.h"

#include <algorithm>
#include <cstdio>

#include "catalogue/catalogue.h"
#include "catalogue/registers.h"
#include "core/hex.h"

namespace torvane {

namespace {

std::string_view WithoutCr(std::string_view text) {
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    return text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool AllDigits(std::string_view text) { return std::all_of(text.begin(), text.end(), IsDigit); }

int32_t DigitsValue(std::string_view text) {
    int32_t v = 0;
    for (char c : text) v = v * 10 + (c - '0');
    return v;
}

// A field's hexadecimal value when it has exactly `digits` hexadecimal digits, else -1.
int32_t HexValue(std::string_view text, size_t digits) {
    if (text.size() != digits) return -1;
    int32_t v = 0;
    for (char c : text) {
        const uint8_t d = HexDigitValue(static_cast<uint8_t>(c));
        if (d > 15) return -1;
        v = v * 16 + d;
    }
    return v;
}

}  // namespace

DataValue ParseDataField(std::string_view text, bool hexForm) {
    if (hexForm) {
        const int32_t v = HexValue(text, 4);
        return v < 0 ? DataValue{} : DataValue{DataForm::kHex, v};
    }
    const bool minus = !text.empty() && text[0] == '-';
    const std::string_view digits = minus ? text.substr(1) : text;
    if ((digits.size() != 4 && digits.size() != 5) || !AllDigits(digits)) return {};
    const int32_t v = DigitsValue(digits);
    if (minus) return {digits.size() == 4 ? DataForm::kMinus4 : DataForm::kMinus5, -v};
    return {digits.size() == 4 ? DataForm::kDigits4 : DataForm::kDigits5, v};
}

std::optional<uint16_t> DataBits(std::string_view text, bool hexForm) {
    return DataBits(ParseDataField(text, hexForm));
}

std::optional<uint16_t> DataBits(const DataValue& d) {
    if (d.form == DataForm::kNone || d.value < -32768 || d.value > 65535) return std::nullopt;
    return static_cast<uint16_t>(d.value & 0xFFFF);
}

ParameterLine ParseLine(std::string_view text) {
    ParameterLine line;
    line.text = text;
    const std::string_view body = WithoutCr(text);
    // The first three comma-separated fields hold the unit, the address and the Data value,
    // each after its field's first ':' (the field names are not looked at). An '=' before a
    // field's ':' ends the fields there: such a line is no parameter line.
    const size_t equals = body.find('=');
    std::string_view values[3];
    size_t start = 0;
    for (int field = 0; field < 3 && start <= body.size(); ++field) {
        const size_t comma = body.find(',', start);
        const size_t end = comma == std::string_view::npos ? body.size() : comma;
        const size_t colon = body.find(':', start);
        if (colon < end && colon < equals) values[field] = body.substr(colon + 1, end - colon - 1);
        if (comma == std::string_view::npos) {
            start = body.size() + 1;
        } else {
            start = comma + 1;
            if (field == 2) line.label = body.substr(comma);
        }
    }
    line.addressText = values[1];
    line.dataText = values[2];
    line.unit = static_cast<int16_t>(HexValue(values[0], 2));
    line.address = HexValue(values[1], 4);
    // Whether the register takes hexadecimal digits is decided here, once for the line.
    line.hexForm = line.address >= 0 && IsHexFormRegister(static_cast<uint16_t>(line.address));
    line.data = ParseDataField(values[2], line.hexForm);
    return line;
}

CParameterFile::CParameterFile(std::string bytes, std::string utf8Path)
    : m_bytes(std::make_unique<const std::string>(std::move(bytes))), m_path(std::move(utf8Path)) {
    const std::string_view text = *m_bytes;
    // Counted by find, which the library does a word at a time, not by a byte-wise count.
    size_t lines = 1;
    for (size_t lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n', lf + 1))
        ++lines;
    m_lines.reserve(lines);
    size_t offset = 0;
    while (true) {
        const size_t lf = text.find('\n', offset);
        const size_t end = lf == std::string_view::npos ? text.size() : lf;
        m_lines.push_back(ParseLine(text.substr(offset, end - offset)));
        const ParameterLine& line = m_lines.back();
        if (!m_detectionLine && !line.addressText.empty()) {
            if (const auto model = ModelOfAddressDigit(static_cast<uint8_t>(line.addressText[0]))) {
                m_detectionLine = m_lines.size() - 1;
                m_detectedModel = *model;
            }
        }
        if (lf == std::string_view::npos) break;
        offset = lf + 1;
    }
}

DriveModel CParameterFile::PresetModel() const { return PresetModelOfSize(m_bytes->size()); }

bool HasCarriageReturnOnly(std::string_view text) {
    // A CR at the very end ends the last line; anywhere else it must come before an LF.
    for (size_t cr = text.find('\r'); cr != std::string_view::npos; cr = text.find('\r', cr + 1)) {
        if (cr + 1 < text.size() && text[cr + 1] != '\n') return true;
    }
    return false;
}

bool HasNonTextBytes(std::string_view text) {
    // Every byte is looked at, with no early way out: a text file has none, and a loop
    // without branches the compiler can run many bytes at a time.
    unsigned bad = 0;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        bad |= static_cast<unsigned>((b < 0x20) & (b != '\t') & (b != '\r') & (b != '\n')) |
               static_cast<unsigned>(b == 0x7F);
    }
    return bad != 0;
}

std::string TransferLogFileName(std::string_view path) {
    std::string name(path);
    bool endsInCsv = false;
    if (name.size() >= 4) {
        const std::string_view tail = std::string_view(name).substr(name.size() - 4);
        endsInCsv = tail[0] == '.';
        for (int i = 1; i < 4 && endsInCsv; ++i) {
            const char lower =
                static_cast<char>(tail[i] >= 'A' && tail[i] <= 'Z' ? tail[i] + 32 : tail[i]);
            endsInCsv = lower == "csv"[i - 1];
        }
    }
    if (!endsInCsv) name += ".csv";
    return name;
}

std::string CompleteParameterFile(DriveModel model) {
    std::string text;
    const std::span<const uint16_t> addresses = FactsOf(model).addresses;
    for (size_t k = 0; k < addresses.size(); ++k) {
        char head[32];
        std::snprintf(head, sizeof head, "ID:01,Addr:%04X,Data:0000", addresses[k]);
        text += head;
        text += CatalogueLabel(model, static_cast<int>(k));
        text += "\r\n";
    }
    return text;
}

OpenResult OpenParameterFile(IFileStore& files, const std::string& utf8Path) {
    OpenResult result;
    std::string bytes;
    if (!files.ReadExclusive(utf8Path, bytes)) {
        result.reason = {.code = ReasonCode::kFileBusy, .osReason = files.LastError()};
        return result;
    }
    // A file that is not text would be taken for lines of garbage; a file whose lines end
    // in CR alone would be one long line, so a read pass would save one line over a whole
    // backup and a write would send one register. Both are refused as files that cannot
    // be opened, and left as they are.
    if (HasNonTextBytes(bytes)) {
        result.reason = {.code = ReasonCode::kNotText};
        return result;
    }
    if (HasCarriageReturnOnly(bytes)) {
        result.reason = {.code = ReasonCode::kCrOnlyLineEnds};
        return result;
    }
    result.file.emplace(std::move(bytes), utf8Path);
    return result;
}

}  // namespace torvane
