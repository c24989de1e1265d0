// CRC and hex-digit conversions of the Modbus frames.
#include <gtest/gtest.h>

#include <cstring>

#include "core/modbus_frame.h"

using namespace torvane;

TEST(ModbusCrc, KnownVectors) {
    const uint8_t read0[] = {0x01, 0x04, 0x00, 0x00, 0x00, 0x01};
    EXPECT_EQ(ModbusCrc16(read0, 6), 0x31CA);
    const char* digits = "123456789";
    EXPECT_EQ(ModbusCrc16(reinterpret_cast<const uint8_t*>(digits), 9), 0x374B);
    EXPECT_EQ(ModbusCrc16(read0, 0), 0xFFFF);
}

TEST(ModbusCrc, TablesMatchTheBitwiseCrc) {
    // Every byte value through both the table form and a plain bit loop.
    for (int b = 0; b < 256; ++b) {
        uint16_t crc = 0xFFFF ^ b;
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
        const uint8_t byte = static_cast<uint8_t>(b);
        const uint16_t swapped = static_cast<uint16_t>((crc & 0xFF) << 8 | crc >> 8);
        ASSERT_EQ(ModbusCrc16(&byte, 1), swapped) << "byte " << b;
    }
    EXPECT_EQ(g_crcTableHi[1], 0xC1);
    EXPECT_EQ(g_crcTableLo[2], 0xC1);
}

TEST(HexDigits, ConversionTable) {
    struct Case {
        char c;
        uint8_t value;
    } cases[] = {{'0', 0},   {'9', 9},   {'a', 10},  {'A', 10},  {'f', 15},  {'F', 15},
                 {'G', 255}, {':', 255}, {'/', 255}, {' ', 255}, {',', 255}, {'\r', 255}};
    for (const Case& c : cases) EXPECT_EQ(HexDigitValue(c.c), c.value) << "'" << c.c << "'";

    EXPECT_EQ(HexPairToByte('1', '0'), 0x10);
    EXPECT_EQ(HexPairToByte('D', '0'), 0xD0);
    EXPECT_EQ(HexPairToByte('x', '1'), 0xF1);  // a non-digit counts as 15
    EXPECT_EQ(NibbleToHexDigit(0x3C), 'C');
    EXPECT_EQ(NibbleToHexDigit(0x05), '5');
    for (int n = 0; n < 16; ++n) EXPECT_EQ(HexDigitValue(NibbleToHexDigit(n)), n);
}
