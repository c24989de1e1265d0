// The parameter-name catalogues of both drive models, held as code page 949 bytes: one
// line "," + label + "\t!\r\n" per register, in the model's address order, and the
// register address each line stands for.
// Not for limits (limit_tables.h) and not for decoding text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "catalogue/model.h"

namespace torvane {

// Appends every catalogue line of one model to out, each "," + label + "\t!\r\n" in CP949.
void AppendLargeCatalogue(std::string& out);
void AppendSmallCatalogue(std::string& out);
void AppendCatalogue(DriveModel model, std::string& out);

// Register address of catalogue line k, in catalogue order.
extern const uint16_t kLargeCatalogueAddresses[kLargeCatalogueLines];
extern const uint16_t kSmallCatalogueAddresses[kSmallCatalogueLines];

// The catalogue line that stands for a register of the model, or -1 when it has none.
// `guess`, a line it is likely to be (a complete file's lines are the catalogue's), is
// looked at first.
int CatalogueLineOf(DriveModel model, uint16_t address, int guess = -1);

// Line k of the model's catalogue from its comma up to (not including) its TAB: what a
// read pass writes after a value. Empty when the model has no line k.
std::string_view CatalogueLabel(DriveModel model, int line);

}  // namespace torvane
