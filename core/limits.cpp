// The limit tables of one model for one file. Not for the range check (write_encoding.cpp).
#include "core/limits.h"

#include <optional>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/limit_tables.h"

namespace torvane {

ModelLimits LimitsFor(DriveModel model, const CParameterFile& file) {
    const ModelFacts& facts = FactsOf(model);
    ModelLimits limits{model, std::vector<int32_t>(static_cast<size_t>(facts.tableEntries)),
                       std::vector<int32_t>(static_cast<size_t>(facts.tableEntries))};
    const LimitTable table{limits.min.data(), limits.max.data()};
    SetStartingLimits(model, table);

    // What the file says of each catalogue register: the value as written, for a Data
    // field in a decimal form. A line without one gives its partner nothing, as a file
    // without the line would.
    std::vector<std::optional<int32_t>> values(facts.addresses.size());
    for (const ParameterLine& line : file.Lines()) {
        if (!line.IsParameterLine() || !line.data.Decimal()) continue;
        const int k = CatalogueLineOf(model, line.Address());
        if (k >= 0) values[static_cast<size_t>(k)] = line.data.value;
    }
    FillLimitTables(model, values, table);
    return limits;
}

}  // namespace torvane
