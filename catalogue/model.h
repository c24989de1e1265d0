// The two drive models and the facts the rest of the program needs about each: where its
// registers start, how big its limit tables are, the label the dialog shows and the
// progress range of a pass. Not for the catalogue text (catalogue.h) or limits.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace torvane {

enum class DriveModel { kSmall, kLarge };

// Limit-table sizes, indexed by address - kLargeBase or address - kSmallBase.
constexpr int kLargeEntries = 2859;
constexpr int kSmallEntries = 338;
constexpr uint16_t kLargeBase = 0x10FF;
constexpr uint16_t kSmallBase = 0xD0FF;
// The last register of the large model, and the last entry of its tables.
constexpr uint16_t kLastLargeAddress = 0x1C29;

constexpr int kLargeCatalogueLines = 597;
constexpr int kSmallCatalogueLines = 81;

struct ModelFacts {
    uint16_t base;           // address of limit-table entry 0
    int tableEntries;        // entries of each limit table
    std::string_view label;  // shown in the model box: "QX1" or "QX8"
    int progressRange;       // upper end of the progress bar during a pass
    // Register address of each catalogue line, in catalogue (and address) order.
    std::span<const uint16_t> addresses;
};

const ModelFacts& FactsOf(DriveModel model);

// The model a file's first address digit names: "D" the small one, "1" the large one,
// anything else (a lower-case "d" too) none.
inline std::optional<DriveModel> ModelOfAddressDigit(uint8_t digit) {
    if (digit == 'D') return DriveModel::kSmall;
    if (digit == '1') return DriveModel::kLarge;
    return std::nullopt;
}

// True when the address has an entry in the model's limit tables.
inline bool HasLimitEntry(DriveModel model, uint16_t address) {
    const ModelFacts& facts = FactsOf(model);
    return address >= facts.base && address - facts.base < facts.tableEntries;
}

}  // namespace torvane
