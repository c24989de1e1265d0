// Minimum and maximum of every register of both drive models, and the fill that sets them
// from the opened file's Data values. Read only by the write range check.
// Not for encoding values (that is the engine's) and not for catalogue labels.
#pragma once

#include <cstdint>

#include "core/transfer_state.h"

namespace torvane {

// lo if v < lo, otherwise hi if v > hi, otherwise v. The lower bound is tested
// first, so with lo > hi every v that is not below lo gives hi.
int32_t Clamp(int32_t lo, int32_t hi, int32_t v);

// Starting values written by OPEN before a fill: large -30000..30000, small 0..60000.
void SetStartingLimits(TransferState& state);

// Fills the tables of the flagged model (large wins when both are set) from
// state.m_nData. A fixed list of assignments: no search, no allocation.
// With neither flag set nothing changes.
void FillLimitTables(TransferState& state);

}  // namespace torvane
