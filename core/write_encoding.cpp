// The encoding and range check of written values. Not for sending: the pass decides what
// happens with a stop.
#include "core/write_encoding.h"

#include <cstdio>

#include "catalogue/registers.h"

namespace torvane {

namespace {

enum class Bounds { kMinAndMax, kMinOnly };

// Returns v, or the limit it crossed; on a replacement writes the report line.
int32_t CheckRange(int32_t v, const ParameterLine& line, const ModelLimits& limits, Bounds bounds,
                   std::string& report) {
    const uint16_t a = line.Address();
    if (!limits.Has(a)) return v;
    const int32_t max = limits.Max(a);
    const int32_t min = limits.Min(a);
    const char* label;
    if (bounds == Bounds::kMinAndMax && v > max) {
        v = max;
        label = "MAX:";
    } else if (v < min) {
        v = min;
        label = "MIN:";
    } else {
        return v;
    }
    char number[16];
    std::snprintf(number, sizeof number, "%d", static_cast<int>(v));
    report.reserve(32 + line.dataText.size());
    report += "ADDR:";
    report += line.addressText;
    report += "\tDATA:";
    report += line.dataText;
    report += '\t';
    report += label;
    report += number;
    report += "\r\n";
    return v;
}

}  // namespace

EncodedValue EncodeWriteValue(const ParameterLine& line, const ModelLimits& limits) {
    EncodedValue out;
    const uint16_t a = line.Address();
    const DataValue& d = line.data;
    if (line.hexForm) {
        // Four hexadecimal digits, written as they stand: no range applies to them.
        if (d.form != DataForm::kHex) out.stop = EncodeStop::kNumber;
        out.value = static_cast<uint16_t>(d.value);
        return out;
    }
    // A model without signed values takes no negative value, whatever follows the sign.
    if (!FactsOf(limits.model).signedValues && !line.dataText.empty() && line.dataText[0] == '-') {
        out.stop = EncodeStop::kNegative;
        return out;
    }
    if (d.form == DataForm::kNone) {
        out.stop = EncodeStop::kNumber;
        return out;
    }
    int32_t v = d.value;
    if (d.form == DataForm::kDigits4 || d.form == DataForm::kDigits5) {
        v = CheckRange(v, line, limits, Bounds::kMinAndMax, out.rangeReport);
    } else if (IsWideRegister(a)) {
        // Files saved before such registers were read unsigned hold their values above
        // 32767 as negative numbers: the same 16 bits, read back as the value they were.
        // "-0000" is 0, not 65536.
        if (v < -32768) {
            out.stop = EncodeStop::kNumber;
            return out;
        }
        if (v < 0) v += 65536;
        v = CheckRange(v, line, limits, Bounds::kMinAndMax, out.rangeReport);
    } else {
        v = CheckRange(v, line, limits, Bounds::kMinOnly, out.rangeReport);
    }
    // A request carries 16 bits. A value that does not fit them would go out as some other
    // number (70000 as 4464), so it is refused instead, clamped or not.
    if (v < -32768 || v > 65535) {
        out.stop = EncodeStop::kNumber;
        out.rangeReport.clear();
        return out;
    }
    out.value = static_cast<uint16_t>(v & 0xFFFF);
    return out;
}

}  // namespace torvane
