// The text of values read from a drive. Not for labels (the catalogue) or parsing.
#include "core/render.h"

#include <cstring>

#include "catalogue/registers.h"
#include "core/hex.h"

namespace torvane {

namespace {

// Four digits with leading zeros below 10000, five from there on.
void AppendDecimal(std::string& out, uint32_t m) {
    char digits[5];
    const int n = m < 10000 ? 4 : 5;
    for (int i = n - 1; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + m % 10);
        m /= 10;
    }
    out.append(digits, static_cast<size_t>(n));
}

}  // namespace

void AppendHexByte(std::string& out, uint8_t b) {
    const char digits[2] = {NibbleToHexDigit(static_cast<uint8_t>(b >> 4)), NibbleToHexDigit(b)};
    out.append(digits, 2);
}

void AppendAddress(std::string& out, uint16_t address) {
    const char digits[4] = {NibbleToHexDigit(static_cast<uint8_t>(address >> 12)),
                            NibbleToHexDigit(static_cast<uint8_t>(address >> 8)),
                            NibbleToHexDigit(static_cast<uint8_t>(address >> 4)),
                            NibbleToHexDigit(static_cast<uint8_t>(address))};
    out.append(digits, 4);
}

void AppendValueText(std::string& out, uint16_t address, uint16_t value, const ModelFacts& model) {
    if (IsHexFormRegister(address)) {
        AppendAddress(out, value);
        return;
    }
    if (value >= 0x8000 && model.signedValues && !IsUnsignedRegister(address)) {
        out += '-';
        AppendDecimal(out, 65536u - value);
        return;
    }
    AppendDecimal(out, value);
}

void AppendReadLine(std::string& out, uint16_t address, std::string_view valueText,
                    std::string_view label) {
    // The line put together here, then one append: a read appends one such line for every
    // register. A file's own label too long for that goes in parts after the head.
    char line[128] = "ID:01,Addr:XXXX,Data:";
    constexpr size_t kHeadSize = 21;
    for (int i = 0; i < 4; ++i)
        line[11 + i] = NibbleToHexDigit(static_cast<uint8_t>(address >> (12 - 4 * i)));
    const size_t size = kHeadSize + valueText.size() + label.size() + 2;
    if (size > sizeof line) {
        out.append(line, kHeadSize);
        out += valueText;
        out += label;
        out.append("\r\n", 2);
        return;
    }
    // An empty view may hold no pointer at all, which memcpy must not be given.
    char* at = line + kHeadSize;
    if (!valueText.empty()) std::memcpy(at, valueText.data(), valueText.size());
    at += valueText.size();
    if (!label.empty()) std::memcpy(at, label.data(), label.size());
    at += label.size();
    at[0] = '\r';
    at[1] = '\n';
    out.append(line, size);
}

std::string VerifyReport(const std::vector<VerifyMismatch>& mismatches, const ModelFacts& model) {
    std::string report;
    for (const VerifyMismatch& m : mismatches) {
        report += "ADDR:";
        AppendAddress(report, m.address);
        report += "\tSENT:";
        AppendValueText(report, m.address, m.sent, model);
        report += "\tREAD:";
        AppendValueText(report, m.address, m.read, model);
        report += "\r\n";
    }
    return report;
}

}  // namespace torvane
