// From a parameter line to the value of its write request: the form of its Data field, the
// range check against the limits of the model in effect, and the range report line of a
// value that was clamped. Pure: the pass encodes every line before it sends the first.
// Not for sending anything or for showing messages.
#pragma once

#include <cstdint>
#include <string>

#include "core/limits.h"
#include "core/parameter_file.h"

namespace torvane {

enum class EncodeStop { kNone, kNegative, kNumber };

struct EncodedValue {
    uint16_t value = 0;  // what the request carries
    EncodeStop stop = EncodeStop::kNone;
    std::string rangeReport;  // "ADDR:1112\tDATA:07000\tMAX:6000\r\n" when clamped, else empty
};

// The value of a write request from the line's Data field, checked against `limits` (the
// tables of the model in effect for the line). A stop means the line must not be sent:
// kNegative for a negative value in a model without signed values (the small one), kNumber for a
// field in no form, a hex-form register without four hexadecimal digits, or a value that does not
// fit 16 bits.
EncodedValue EncodeWriteValue(const ParameterLine& line, const ModelLimits& limits);

}  // namespace torvane
