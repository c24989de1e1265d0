// What torvane-cli doctor prints and saves: the options line a pass takes, and the profile
// the Windows program reads, edited in place whatever it was written in.
#include <gtest/gtest.h>

#include "cli/doctor.h"

using namespace torvane;

namespace {

// Each byte becomes a little-endian UTF-16 code unit by adding a zero high byte, after the FF FE
// byte order mark; this holds only for ASCII, so "A=1" gives FF FE 41 00 3D 00 31 00.
std::string Utf16(std::string_view ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) out += {c, '\0'};
    return out;
}

// UTF-16LE with its mark, of text that is ASCII but for the section name.
std::string Profile(std::string_view beforeSection, std::string_view afterSection) {
    std::string out = Utf16(beforeSection);
    // The length 12 is needed because the literal holds zero bytes, where the const char*
    // constructor would stop; the bytes are already UTF-16LE, each bracket followed by a zero
    // byte.
    out += std::string("[\0\xB5\xD1\xE0\xC2\x58\xD6\xBD\xAC]\0", 12);  // [통신환경]
    // substr(2) drops the second byte order mark, so the file has one, at its start.
    return out + Utf16(afterSection).substr(2);
}

}  // namespace

TEST(DoctorReport, OptionsLineNamesWhatThePassNeeds) {
    DoctorResult serial;
    serial.drives = {{7, DriveModel::kLarge}};
    serial.line = LineTrial{9600, LineParity::kEven, 1};
    serial.echo = true;
    serial.timeoutMs = 150;
    serial.block = 125;
    // Stop bits of 1 are left out, and --echo appears only when echo is set.
    EXPECT_EQ(DoctorOptionsLine(serial),
              "--baud 9600 --parity even --unit 7 --echo --timeout 150 --block 125");
    serial.line = LineTrial{38400, LineParity::kNone, 2};
    serial.echo = false;
    serial.gapMs = 2;
    serial.block = 1;
    // Stop bits of 2 are written out, and a nonzero gap follows the timeout.
    EXPECT_EQ(DoctorOptionsLine(serial),
              "--baud 38400 --parity none --stop-bits 2 --unit 7 --timeout 150 --gap 2 --block 1");
    DoctorResult gateway = serial;
    gateway.line.reset();
    gateway.gapMs = 0;
    // With no line trial, as over a gateway, the serial options go, and a zero gap is left out.
    EXPECT_EQ(DoctorOptionsLine(gateway), "--unit 7 --timeout 150 --block 1");
}

TEST(DoctorReport, ProfileKeysAreSetInPlaceAndTheRestKept) {
    const std::vector<ProfileKey> keys = {{"BAUD", "9600"}, {"UNIT", "7"}, {"ECHO", "1"}};
    const struct Case {
        const char* name;
        std::string before;
        std::string after;  // as the file's bytes
    } cases[] = {
        {"no profile yet", "", Profile("", "\r\nBAUD=9600\r\nUNIT=7\r\nECHO=1\r\n")},
        {"keys replaced where they stand, in any case, the others kept",
         Profile("; comment\r\n",
                 "\r\nPORT=2\r\nbaud=19200\r\nLANG=en\r\nUNIT=1\r\n\r\n[other]\r\nUNIT=3\r\n"),
         Profile("; comment\r\n",
                 "\r\nPORT=2\r\nBAUD=9600\r\nLANG=en\r\nUNIT=7\r\nECHO=1\r\n\r\n[other]\r\nUNIT="
                 "3\r\n")},
        {"a profile in code page 949 comes back as UTF-16",
         std::string("[\xC5\xEB\xBD\xC5\xC8\xAF\xB0\xE6]\r\nGAP=4\r\n"),
         Profile("", "\r\nGAP=4\r\nBAUD=9600\r\nUNIT=7\r\nECHO=1\r\n")},
        {"a section added after the others", Utf16("[other]\r\nX=1\r\n"),
         Profile("[other]\r\nX=1\r\n", "\r\nBAUD=9600\r\nUNIT=7\r\nECHO=1\r\n")},
    };
    // The cases show missing keys added at the end of the section in key order, a key found in any
    // case rewritten in the key's case, and keys in other sections left alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SetProfileKeys(c.before, keys), c.after);
        // Saving again changes nothing.
        EXPECT_EQ(SetProfileKeys(c.after, keys), c.after);
    }
}
