// The registers one simulated unit holds: the model's addresses with plausible starting
// values, starting values from a parameter file, and the files written from them.
// Not for how requests reach the registers: that is slave.h.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace torvane::sim {

using Registers = std::map<uint16_t, uint16_t>;  // address -> value

// Register addresses of the model, in its catalogue order.
std::vector<uint16_t> CatalogueAddresses(bool small);

// Every register of the model with a value that stays put from run to run (so a read pass
// is repeatable) and lies within the tool's own limits, as a drive's would.
Registers PlausibleSettings(bool small);

// Sets registers from the "ID:01,Addr:XXXX,Data:V..." lines of a parameter file; registers
// the model lacks are added. Exits with a usage error when the file cannot be read.
void LoadValues(const std::string& path, Registers& registers);

// One "XXXX YYYY" line per register in address order, written aside and renamed so a
// reader never sees half of it. False when it could not be written.
bool WriteRegisters(const std::string& path, const Registers& registers);

// A parameter file with every register of the model and Data 0000; exits on failure.
void WriteDump(const std::string& path, bool small);

}  // namespace torvane::sim
