// The hexadecimal digits of file text and reports: one digit to its value and back. Not for
// frames (rtu.h) or for whole fields (parameter_file.h, render.h), which are built on these.
#pragma once

#include <cstdint>

namespace torvane {

// '0'-'9' -> 0-9, 'A'-'F' and 'a'-'f' -> 10-15, anything else 255.
constexpr uint8_t HexDigitValue(uint8_t character) {
    if (character >= '0' && character <= '9') return static_cast<uint8_t>(character - '0');
    if (character >= 'A' && character <= 'F') return static_cast<uint8_t>(character - 'A' + 10);
    if (character >= 'a' && character <= 'f') return static_cast<uint8_t>(character - 'a' + 10);
    return 255;
}

// Low four bits of the argument as an upper-case hexadecimal digit.
constexpr char NibbleToHexDigit(uint8_t value) {
    const int n = value & 0x0F;
    return static_cast<char>(n <= 9 ? '0' + n : 'A' + n - 10);
}

}  // namespace torvane
