// The model operations on the transfer state: they hand the record's own arrays and texts
// to the catalogue, which knows nothing of the record. Not for the passes.
#include "core/transfer_state.h"

#include "catalogue/catalogue.h"
#include "catalogue/limit_tables.h"

#include <array>
#include <optional>
#include <span>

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
    if (!FlaggedModel(state, model)) return;
    // What the file says of each catalogue register. Where the file names a register
    // twice, the later line counts: it is the value the drive keeps after a write pass.
    static_assert(kSmallCatalogueLines <= kLargeCatalogueLines);
    std::array<std::optional<int32_t>, kLargeCatalogueLines> room;
    const std::span<std::optional<int32_t>> values(room.data(), FactsOf(model).addresses.size());
    for (int k = 0; k < kDataEntries; ++k) {
        const int32_t address = state.m_nLineAddress[k];
        if (address < 0 || address > 0xFFFF) continue;
        const int line = CatalogueLineOf(model, static_cast<uint16_t>(address));
        if (line >= 0) values[static_cast<size_t>(line)] = state.m_nData[k];
    }
    FillLimitTables(model, values, TableOf(state, model));
}

}  // namespace torvane
