// Modbus RTU frames: the CRC, the hexadecimal-digit conversions between file text and
// frame bytes, and the buffers in which requests are built and answers assembled.
// Not for deciding what to send or how to read an answer: the engine does that.
#pragma once

#include <cstddef>
#include <cstdint>

namespace torvane {

constexpr int kFrameBufferSize = 100;

// The request being built; bytes 0-7 are sent. g_txLength is 8 once complete.
extern uint8_t g_txFrame[kFrameBufferSize];
extern int32_t g_txLength;
// The answer being assembled, and its cursor: the count assembled so far. The engine
// frames answers by m_nRxCount; the cursor is kept in step for the record only.
extern uint8_t g_rxFrame[kFrameBufferSize];
extern int32_t g_rxPos;

// The two lookup tables of the table-driven Modbus CRC-16.
extern const uint8_t g_crcTableHi[256];
extern const uint8_t g_crcTableLo[256];

// CRC of `length` bytes; the high byte of the result goes on the wire first.
// Zero bytes give 0xFFFF.
uint16_t ModbusCrc16(const uint8_t* bytes, uint16_t length);

// '0'-'9' -> 0-9, 'A'-'F' and 'a'-'f' -> 10-15, anything else 255.
uint8_t HexDigitValue(uint8_t character);

// Low four bits of the argument as an upper-case hexadecimal digit.
char NibbleToHexDigit(uint8_t value);

// One byte from two characters as the frame builder reads them: only the low four bits
// of each digit value count, so a character that is not a digit counts as 15.
inline uint8_t HexPairToByte(uint8_t first, uint8_t second) {
    return static_cast<uint8_t>((HexDigitValue(first) & 0x0F) * 16 +
                                (HexDigitValue(second) & 0x0F));
}

}  // namespace torvane
