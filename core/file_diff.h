// Two parameter files compared offline, register by register: what differs, and what only
// one of them has. The diff command, the history, the fleet's drift against a golden file
// and the report all count changes this one way.
// Not for comparing a file with a drive (the compare pass does that).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/parameter_file.h"

namespace torvane {

// One register that is not the same in both files. A side without the register has no value.
struct FileDifference {
    uint16_t address = 0;
    std::string label;                 // code page 949, with its leading comma
    std::optional<std::string> older;  // the first file's Data text
    std::optional<std::string> newer;  // the second file's Data text
};

struct FileDiff {
    uint32_t registers = 0;                   // registers in either file
    std::vector<FileDifference> differences;  // in address order
    uint32_t OnlyInOlder() const;
    uint32_t OnlyInNewer() const;
};

// Compares by address. Two Data texts that stand for the same 16 bits are the same value
// ("0100" and "00100" at a decimal register); texts that stand for none are compared as
// written. The label is the catalogue's when the model of either file has the register,
// else the first file's that has one. Where a file repeats an address, its first line counts.
FileDiff DiffFiles(const CParameterFile& older, const CParameterFile& newer);

// The model a file names, else the one its size suggests.
DriveModel ModelOfFile(const CParameterFile& file);

}  // namespace torvane
