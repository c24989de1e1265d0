// From a parameter-file line to the bytes of a request: the field scan, and the encoding
// and range check of a written value. Pure functions over the transfer state, so the
// write pre-check can run them without touching the range report or the status.
// Not for sending anything or for showing messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "catalogue/registers.h"
#include "core/transfer_state.h"

namespace torvane {

constexpr uint8_t kAbsent = 255;
constexpr int kFieldSlots = 13;

// c0-c1 unit id digits, c2-c5 address digits, c6 on the Data characters.
struct FieldChars {
    uint8_t c[kFieldSlots];
};

// Gathers, from the first three comma-separated fields among the first 27 characters of
// the line, the characters after each field's first ':'.
FieldChars ScanLineFields(std::string_view line);

// The unit id and register address a line's field characters give, as the request
// builder reads them (a character that is not a hexadecimal digit counts as 15).
uint8_t UnitOf(const FieldChars& fields);
uint16_t AddressOf(const FieldChars& fields);
// A parameter line: its unit id is two hexadecimal digits and its address four. Blank
// lines, header rows and other text are not.
bool IsParameterLine(const FieldChars& fields);

enum class LimitModel { kLarge, kSmall };
enum class RangeBounds { kMinAndMax, kMinOnly };

// Where a range check reports a clamp. Both null for a dry run.
struct RangeSink {
    std::string* report = nullptr;  // m_strRange
    int32_t* rangeHit = nullptr;    // m_bRangeHit
};

// Returns v, or the limit it crossed; on a replacement appends the report line
// "ADDR:aaaa\tDATA:<data>\tMAX:n\r\n" (or MIN:) and sets the hit flag.
int32_t CheckRange(int32_t v, uint16_t address, LimitModel model, RangeBounds bounds,
                   std::string_view dataChars, const FieldChars& fields,
                   const TransferState& tables, const RangeSink& sink);

// The 16 bits a Data text stands for: four hexadecimal digits at a hex-form register,
// else a decimal number from -32768 to 65535, a negative one as its two's complement.
// Nothing for any other text.
std::optional<uint16_t> DataBits(std::string_view text, bool hexForm);

enum class EncodeStop { kNone, kNegative, kNumber };

struct EncodedValue {
    int32_t value = 0;  // the request carries its low 16 bits
    EncodeStop stop = EncodeStop::kNone;
};

// The value of a write request from the line's Data characters, checked against the
// limits of the model flagged in `state`. A stop means the line must not be sent.
EncodedValue EncodeWriteValue(const FieldChars& fields, uint16_t address,
                              const TransferState& state, const RangeSink& sink);

}  // namespace torvane
