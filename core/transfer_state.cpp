// The model operations on the transfer state: they hand the record's own arrays and texts
// to the catalogue, which knows nothing of the record. Not for the passes.
#include "core/transfer_state.h"

#include "catalogue/catalogue.h"
#include "catalogue/limit_tables.h"

namespace torvane {

namespace {

// The model the flags select; large wins when both are set. False with neither.
bool FlaggedModel(const TransferState& state, DriveModel& model) {
    if (state.m_bLargeModel == 1) {
        model = DriveModel::kLarge;
        return true;
    }
    if (state.m_bSmallModel == 1) {
        model = DriveModel::kSmall;
        return true;
    }
    return false;
}

LimitTable TableOf(TransferState& state, DriveModel model) {
    if (model == DriveModel::kLarge) return {state.m_nLargeMin, state.m_nLargeMax};
    return {state.m_nSmallMin, state.m_nSmallMax};
}

}  // namespace

void AppendCatalogue(TransferState& state) {
    DriveModel model;
    if (FlaggedModel(state, model)) AppendCatalogue(model, state.m_strCatalogue);
}

void SetStartingLimits(TransferState& state) {
    SetStartingLimits(DriveModel::kLarge, TableOf(state, DriveModel::kLarge));
    SetStartingLimits(DriveModel::kSmall, TableOf(state, DriveModel::kSmall));
}

void FillLimitTables(TransferState& state) {
    DriveModel model;
    if (FlaggedModel(state, model)) FillLimitTables(model, state.m_nData, TableOf(state, model));
}

}  // namespace torvane
