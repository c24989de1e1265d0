// The text of values read from a drive. Not for labels (the catalogue) or parsing.
#include "core/render.h"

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
    // The head in one piece: a read appends one such line for every register.
    char head[] = "ID:01,Addr:XXXX,Data:";
    for (int i = 0; i < 4; ++i)
        head[11 + i] = NibbleToHexDigit(static_cast<uint8_t>(address >> (12 - 4 * i)));
    out.append(head, sizeof head - 1);
    out += valueText;
    out += label;
    out.append("\r\n", 2);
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
