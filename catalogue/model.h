// The drive models and everything the rest of the program needs to know about each: where
// its registers start, how a file names it, whether its values are signed, its catalogue,
// its limit tables and what the dialog shows. The one place where the models differ: the
// code outside catalogue/ asks these facts and never tests for a model by name.
// Not for the catalogue lines (catalogue.h) or the lists of ranges (limit_tables.cpp).
#pragma once

#include <cstddef>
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

// One model's pair of limit tables (limit_tables.h) and what the opened file says of each
// register of its catalogue: entry k is the Data value of the file's line for the register
// of catalogue line k, or nothing when the file has no such line.
struct LimitTable;
using PartnerValues = std::span<const std::optional<int32_t>>;

struct ModelFacts {
    DriveModel model;
    std::string_view label;  // shown in the model box: "QX1" or "QX8"
    // The first digit of an Addr field that names this model in a file ('D', '1'). Upper
    // case only: "d250" names no model.
    uint8_t detectionDigit;
    // Address of limit-table entry 0 and of the first catalogue line: the register a scan
    // asks a unit for to learn whether it is this model.
    uint16_t base;
    int tableEntries;   // entries of each limit table
    int progressRange;  // upper end of the progress bar during a pass
    // Before a line names the model, a file of up to this many bytes is taken for the model
    // with the smallest such size that holds it.
    size_t presetBytes;
    // A value with its high bit set reads as a negative number (but at the registers that
    // are never negative), and a file may write negative values. Otherwise a value is
    // unsigned and a minus sign stops a write.
    bool signedValues;
    // Register address of each catalogue line, in catalogue (and address) order.
    std::span<const uint16_t> addresses;
    // The catalogue: one line "," + label + "\t!\r\n" per register, code page 949.
    std::string_view catalogue;
    // The limit tables: every entry starts at limitMin..limitMax, then the fill sets the
    // registers the model's list names from the file's values.
    int32_t limitMin;
    int32_t limitMax;
    void (*fillLimits)(const LimitTable& table, PartnerValues values);
};

const ModelFacts& FactsOf(DriveModel model);

// Every model's facts, in the order a scan asks a unit about them.
std::span<const ModelFacts> AllModels();

// The model a file's first address digit names ("D" the small one, "1" the large one), or
// none.
inline std::optional<DriveModel> ModelOfAddressDigit(uint8_t digit) {
    for (const ModelFacts& facts : AllModels())
        if (facts.detectionDigit == digit) return facts.model;
    return std::nullopt;
}

// The model a file of `bytes` bytes is taken for until one of its lines names one.
DriveModel PresetModelOfSize(size_t bytes);

// True when the address has an entry in the model's limit tables.
inline bool HasLimitEntry(DriveModel model, uint16_t address) {
    const ModelFacts& facts = FactsOf(model);
    return address >= facts.base && address - facts.base < facts.tableEntries;
}

}  // namespace torvane
