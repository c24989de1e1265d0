// The field scan of a file line and the encoding and range check of written values.
// Not for sending: the sequencer decides what happens with a stop.
#include "core/write_encoding.h"

#include <cstdio>

#include "core/modbus_frame.h"

namespace torvane {

namespace {

// A slot that ends the Data characters: nothing was stored there, or the line's CR was.
bool IsEndMarker(uint8_t c) { return c == kAbsent || c == '\r'; }

bool IsDecimalDigit(uint8_t c) { return c >= '0' && c <= '9'; }

bool AllDecimal(const FieldChars& f, int first, int last) {
    for (int i = first; i <= last; ++i) {
        if (!IsDecimalDigit(f.c[i])) return false;
    }
    return true;
}

int32_t Digit(uint8_t c) { return static_cast<int32_t>(c) - '0'; }

int32_t Digits(const FieldChars& f, int first, int last) {
    int32_t v = 0;
    for (int i = first; i <= last; ++i) v = v * 10 + Digit(f.c[i]);
    return v;
}

bool HasLargeEntry(uint16_t a) { return HasLimitEntry(DriveModel::kLarge, a); }
bool HasSmallEntry(uint16_t a) { return HasLimitEntry(DriveModel::kSmall, a); }

std::string_view DataChars(const FieldChars& f, int last) {
    return std::string_view(reinterpret_cast<const char*>(&f.c[6]),
                            static_cast<size_t>(last - 6 + 1));
}

// The range check of the flagged model, if the address has an entry there.
int32_t CheckFlagged(int32_t v, uint16_t a, RangeBounds bounds, int lastDataSlot,
                     const FieldChars& f, const TransferState& s, const RangeSink& sink) {
    if (s.m_bLargeModel == 1) {
        if (HasLargeEntry(a))
            return CheckRange(v, a, LimitModel::kLarge, bounds, DataChars(f, lastDataSlot), f, s,
                              sink);
    } else if (s.m_bSmallModel == 1) {
        if (HasSmallEntry(a))
            return CheckRange(v, a, LimitModel::kSmall, bounds, DataChars(f, lastDataSlot), f, s,
                              sink);
    }
    return v;
}

// The value of the Data characters in the form they take, range-checked; see
// EncodeWriteValue for the last word on what is sent.
EncodedValue EncodeFields(const FieldChars& f, uint16_t a, const TransferState& s,
                          const RangeSink& sink) {
    const uint8_t* c = f.c;
    const bool large = s.m_bLargeModel == 1;
    const bool small = !large && s.m_bSmallModel == 1;
    EncodedValue out;

    if (IsEndMarker(c[10])) {
        // At most four Data characters. Fewer than four would be computed from the end
        // markers' own codes and written as garbage, so they are refused.
        if (IsEndMarker(c[9])) return {0, EncodeStop::kNumber};
        if (IsHexFormRegister(a)) {
            for (int i = 6; i <= 9; ++i) {
                if (HexDigitValue(c[i]) > 15) return {0, EncodeStop::kNumber};
            }
            out.value = HexPairToByte(c[6], c[7]) << 8 | HexPairToByte(c[8], c[9]);
            return out;
        }
        if (!AllDecimal(f, 6, 9)) return {0, EncodeStop::kNumber};
        out.value = CheckFlagged(Digits(f, 6, 9), a, RangeBounds::kMinAndMax, 9, f, s, sink);
        return out;
    }

    // Five or more Data characters: a hex-form register takes exactly four.
    if (IsHexFormRegister(a)) return {0, EncodeStop::kNumber};

    if (c[6] != '-') {  // five digits
        if (!AllDecimal(f, 6, 10)) return {0, EncodeStop::kNumber};
        out.value = CheckFlagged(Digits(f, 6, 10), a, RangeBounds::kMinAndMax, 10, f, s, sink);
        // The range check has run (and may have reported) before a sixth character is
        // refused. Either model: dropping it would write 123456 as 12345.
        if (!IsEndMarker(c[11])) out.stop = EncodeStop::kNumber;
        return out;
    }

    if (small) return {0, EncodeStop::kNegative};

    const bool fiveDigits = !IsEndMarker(c[11]);  // "-" and five digits, else "-" and four
    const int last = fiveDigits ? 11 : 10;
    if (!AllDecimal(f, 7, last)) return {0, EncodeStop::kNumber};
    out.value = -Digits(f, 7, last);
    if (large && IsWideRegister(a)) {
        // Files saved before such registers were read unsigned hold their values above
        // 32767 as negative numbers: the same 16 bits, read back as the value they were.
        if (out.value < -32768) return {0, EncodeStop::kNumber};
        out.value = CheckFlagged(out.value + 65536, a, RangeBounds::kMinAndMax, last, f, s, sink);
    } else if (large) {
        out.value = CheckFlagged(out.value, a, RangeBounds::kMinOnly, last, f, s, sink);
    }
    if (fiveDigits && large && !IsEndMarker(c[12])) out.stop = EncodeStop::kNumber;
    return out;
}

}  // namespace

FieldChars ScanLineFields(std::string_view line) {
    FieldChars f;
    for (uint8_t& c : f.c) c = kAbsent;
    int commas = 0;
    bool collecting = false;
    int slot = 0;
    const size_t end = line.size() < 27 ? line.size() : 27;
    for (size_t i = 0; i < end; ++i) {
        const uint8_t ch = static_cast<uint8_t>(line[i]);
        if (ch == ',') {
            if (++commas == 3) break;
            collecting = false;
        } else if (collecting && slot < kFieldSlots) {
            f.c[slot++] = ch;
        }
        if (ch == ':') collecting = true;
        if (ch == '=' || ch == '\r') break;
    }
    return f;
}

std::optional<uint16_t> DataBits(std::string_view text, bool hexForm) {
    if (hexForm) {
        if (text.size() != 4) return std::nullopt;
        uint16_t v = 0;
        for (char c : text) {
            const uint8_t digit = HexDigitValue(static_cast<uint8_t>(c));
            if (digit > 15) return std::nullopt;
            v = static_cast<uint16_t>(v << 4 | digit);
        }
        return v;
    }
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) text.remove_prefix(1);
    if (text.empty() || text.size() > 6) return std::nullopt;
    int32_t v = 0;
    for (char c : text) {
        if (!IsDecimalDigit(static_cast<uint8_t>(c))) return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (negative) v = -v;
    if (v < -32768 || v > 65535) return std::nullopt;
    return static_cast<uint16_t>(v & 0xFFFF);
}

uint8_t UnitOf(const FieldChars& f) { return HexPairToByte(f.c[0], f.c[1]); }

uint16_t AddressOf(const FieldChars& f) {
    return static_cast<uint16_t>(HexPairToByte(f.c[2], f.c[3]) << 8 |
                                 HexPairToByte(f.c[4], f.c[5]));
}

bool IsParameterLine(const FieldChars& f) {
    for (int i = 0; i < 6; ++i) {
        if (HexDigitValue(f.c[i]) > 15) return false;
    }
    return true;
}

int32_t CheckRange(int32_t v, uint16_t address, LimitModel model, RangeBounds bounds,
                   std::string_view dataChars, const FieldChars& fields,
                   const TransferState& tables, const RangeSink& sink) {
    const bool large = model == LimitModel::kLarge;
    const int index = address - (large ? kLargeBase : kSmallBase);
    const int32_t max = large ? tables.m_nLargeMax[index] : tables.m_nSmallMax[index];
    const int32_t min = large ? tables.m_nLargeMin[index] : tables.m_nSmallMin[index];
    const char* label;
    if (bounds == RangeBounds::kMinAndMax && v > max) {
        v = max;
        label = "MAX:";
    } else if (v < min) {
        v = min;
        label = "MIN:";
    } else {
        return v;
    }
    if (sink.report) {
        std::string& r = *sink.report;
        r += "ADDR:";
        r.append(reinterpret_cast<const char*>(&fields.c[2]), 4);
        r += "\tDATA:";
        r += dataChars;
        r += '\t';
        r += label;
        char number[16];
        std::snprintf(number, sizeof number, "%d", static_cast<int>(v));
        r += number;
        r += "\r\n";
    }
    if (sink.rangeHit) *sink.rangeHit = 1;
    return v;
}

EncodedValue EncodeWriteValue(const FieldChars& f, uint16_t a, const TransferState& s,
                              const RangeSink& sink) {
    const EncodedValue out = EncodeFields(f, a, s, sink);
    // A request carries 16 bits. A value that does not fit them would go out as some other
    // number (70000 as 4464), so it is refused instead, clamped or not.
    if (out.stop == EncodeStop::kNone && (out.value < -32768 || out.value > 65535))
        return {0, EncodeStop::kNumber};
    return out;
}

}  // namespace torvane
