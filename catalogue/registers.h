// How a register's value is written in a parameter file: the registers that take four
// hexadecimal digits, and the registers of a model with signed values whose values are never
// negative.
// Not for limits (limit_tables.h) or labels (catalogue.h).
#pragma once

#include <cstdint>

namespace torvane {

// Registers whose values are written and rendered as four hexadecimal digits.
bool IsHexFormRegister(uint16_t address);
// Registers of a model with signed values whose limits reach above 32767: a value with the
// high bit set is one of theirs, not a negative number.
bool IsWideRegister(uint16_t address);
// Registers of a model with signed values rendered unsigned although their high bit may be set: a
// fixed set, and every wide register (so a value read back is written back as it was).
bool IsUnsignedRegister(uint16_t address);

}  // namespace torvane
