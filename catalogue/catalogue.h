// The parameter-name catalogues of both drive models, held as code page 949 bytes.
// Line k labels the k-th read answer of a pass; labels are matched by position only.
// Not for limits (limit_tables.h) and not for decoding text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/transfer_state.h"

namespace torvane {

constexpr int kLargeCatalogueLines = 597;
constexpr int kSmallCatalogueLines = 81;

// Appends every catalogue line of one model to out, each "," + label + "\t!\r\n" in CP949.
void AppendLargeCatalogue(std::string& out);
void AppendSmallCatalogue(std::string& out);

// Appends the large list when m_bLargeModel is set, else the small list when
// m_bSmallModel is set, else nothing. Never empties m_strCatalogue.
void AppendCatalogue(TransferState& state);

// Register address of catalogue line k, in catalogue order (used by the drive
// simulator and by tools that generate a complete parameter file).
extern const uint16_t kLargeCatalogueAddresses[kLargeCatalogueLines];
extern const uint16_t kSmallCatalogueAddresses[kSmallCatalogueLines];

}  // namespace torvane
