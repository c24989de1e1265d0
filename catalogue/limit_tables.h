// Minimum and maximum of every register of both drive models, and the fill that sets them
// from the opened file's Data values. Read only by the write range check.
// Not for encoding values (core/write_encoding.h) and not for catalogue labels.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "catalogue/model.h"

namespace torvane {

// One model's pair of tables, each FactsOf(model).tableEntries long, indexed by
// address - FactsOf(model).base. The caller owns the arrays.
struct LimitTable {
    int32_t* min;
    int32_t* max;
};

// lo if v < lo, otherwise hi if v > hi, otherwise v. The lower bound is tested
// first, so with lo > hi every v that is not below lo gives hi.
int32_t Clamp(int32_t lo, int32_t hi, int32_t v);

// Starting values written by OPEN before a fill: the model's limitMin..limitMax (large
// -30000..30000, small 0..60000).
void SetStartingLimits(DriveModel model, const LimitTable& table);

// Fills the model's tables. A fixed list of assignments: no search, no allocation. Entries
// the model's list does not name keep what they hold. A computed bound whose partner the
// file lacks is the widest the partner's own range allows.
// PartnerValues (model.h) is what the file says of the model's catalogue registers; computed
// bounds (the maximum frequency and the partner bounds) read it.
void FillLimitTables(DriveModel model, PartnerValues values, const LimitTable& table);

// Each model's own list, named in its facts (FactsOf(model).fillLimits).
void FillLargeLimits(const LimitTable& table, PartnerValues values);
void FillSmallLimits(const LimitTable& table, PartnerValues values);

}  // namespace torvane
