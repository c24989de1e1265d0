// How a drive's value is written as text: the Data field a read pass saves, the line of the
// saved file, and the verify report. Not for parsing text back (parameter_file.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/model.h"

namespace torvane {

void AppendHexByte(std::string& out, uint8_t b);
// "1100": a register address as the Addr field and the reports write it.
void AppendAddress(std::string& out, uint16_t address);

// The Data text of a value read from a register: four hexadecimal digits at a hex-form
// register; in a model with signed values, a negative number for a value with its high bit
// set (but at the registers that are never negative); else four digits, or five from 10000
// on.
void AppendValueText(std::string& out, uint16_t address, uint16_t value, const ModelFacts& model);

// One line of a saved file: "ID:01,Addr:1100,Data:" + the value's text (AppendValueText) +
// label + CR LF. The ID column is 01, whichever unit the link talks to.
void AppendReadLine(std::string& out, uint16_t address, std::string_view valueText,
                    std::string_view label);

// A register that did not read back what was written (verify after write).
struct VerifyMismatch {
    uint16_t address = 0;
    uint16_t sent = 0;
    uint16_t read = 0;
};

// One line per mismatch, "ADDR:1103\tSENT:0999\tREAD:0895" and CR LF, the values written
// as a read pass writes them.
std::string VerifyReport(const std::vector<VerifyMismatch>& mismatches, const ModelFacts& model);

}  // namespace torvane
