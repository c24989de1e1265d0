// The limits a write is held to: one model's minimum and maximum of every register, filled
// from the opened file's Data values of the partner registers, found by address. A pure
// function of (model, file): the pass asks for the tables of the model in effect.
// Not for the lists of ranges themselves (catalogue/limit_tables) or the range check.
#pragma once

#include <cstdint>
#include <vector>

#include "catalogue/model.h"
#include "core/parameter_file.h"

namespace torvane {

struct ModelLimits {
    DriveModel model = DriveModel::kSmall;
    std::vector<int32_t> min;  // FactsOf(model).tableEntries each, index address - base
    std::vector<int32_t> max;

    bool Has(uint16_t address) const { return HasLimitEntry(model, address); }
    int32_t Min(uint16_t address) const { return min[address - FactsOf(model).base]; }
    int32_t Max(uint16_t address) const { return max[address - FactsOf(model).base]; }
};

// The starting ranges of the model, then the fill from the file: a computed bound takes
// the Data value of the file's line for its partner register (the later line where the file
// names a register twice: it is the value the drive keeps after a write).
ModelLimits LimitsFor(DriveModel model, const CParameterFile& file);

}  // namespace torvane
