// The registers of one simulated unit: plausible starting values, values from a parameter
// file, and the register and parameter files written from them.
// Not for requests and answers (slave.cpp) or for timing (drivesim.cpp).
#include "sim/store.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>

#include "catalogue/catalogue.h"
#include "catalogue/limit_tables.h"
#include "catalogue/registers.h"
#include "sim/options.h"

namespace torvane::sim {

std::vector<uint16_t> CatalogueAddresses(bool small) {
    if (small) return {std::begin(kSmallCatalogueAddresses), std::end(kSmallCatalogueAddresses)};
    return {std::begin(kLargeCatalogueAddresses), std::end(kLargeCatalogueAddresses)};
}

// A backup written straight back must report no clamp. The limits depend on the settings
// themselves (maximum frequency and partner values), so the values are clamped into them
// until nothing moves.
Registers PlausibleSettings(bool small) {
    const std::vector<uint16_t> catalogue = CatalogueAddresses(small);
    const DriveModel model = small ? DriveModel::kSmall : DriveModel::kLarge;
    const ModelFacts& facts = FactsOf(model);
    std::vector<int32_t> min(static_cast<size_t>(facts.tableEntries));
    std::vector<int32_t> max(min.size());
    const LimitTable table{min.data(), max.data()};
    std::vector<int32_t> values(catalogue.size());
    for (size_t k = 0; k < catalogue.size(); ++k)
        values[k] = static_cast<int32_t>((catalogue[k] * 7919u + 13u) % 1001u);
    values[19] = 6000;  // maximum frequency (line 19 in both models): 60.00 Hz
    for (int round = 0; round < 8; ++round) {
        bool moved = false;
        SetStartingLimits(model, table);
        // A whole file in catalogue order: line k holds the register of catalogue line k.
        const std::vector<std::optional<int32_t>> partners(values.begin(), values.end());
        FillLimitTables(model, partners, table);
        for (size_t k = 0; k < values.size(); ++k) {
            if (IsHexFormRegister(catalogue[k])) continue;
            const size_t index = catalogue[k] - facts.base;
            int32_t v = values[k];
            if (v > max[index]) v = max[index];  // the order of the write range check
            if (v < min[index]) v = min[index];
            moved = moved || v != values[k];
            values[k] = v;
        }
        if (!moved) break;
    }
    Registers registers;
    for (size_t k = 0; k < catalogue.size(); ++k)
        registers[catalogue[k]] = static_cast<uint16_t>(values[k] & 0xFFFF);
    return registers;
}

// One line "ID:01,Addr:XXXX,Data:V..." of a parameter file; the label after it is ignored.
void LoadValues(const std::string& path, Registers& registers) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("cannot read " + path + ": " + std::strerror(errno));
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.rfind("ID:", 0) != 0) continue;  // the empty line at the end, comments
        const size_t addrAt = line.find(",Addr:");
        const size_t dataAt = line.find(",Data:");
        long address = 0, data = 0;
        bool ok = addrAt != std::string::npos && dataAt != std::string::npos &&
                  ParseInt(line.substr(addrAt + 6, 4), 16, address);
        if (ok) {
            std::string field = line.substr(dataAt + 6);
            field = field.substr(0, field.find_first_of(",\r\t"));
            const bool hex = IsHexFormRegister(static_cast<uint16_t>(address));
            ok = hex ? field.size() == 4 && ParseInt(field, 16, data)
                     : ParseInt(field, 10, data) && data >= -32768 && data <= 65535;
        }
        if (!ok) Fail(path + " line " + std::to_string(number) + " is not a parameter line");
        registers[static_cast<uint16_t>(address)] = static_cast<uint16_t>(data & 0xFFFF);
    }
}

bool WriteRegisters(const std::string& path, const Registers& registers) {
    const std::string temporary = path + ".tmp";
    std::FILE* out = std::fopen(temporary.c_str(), "wb");
    if (!out) return false;
    for (const auto& [address, value] : registers) std::fprintf(out, "%04X %04X\n", address, value);
    const bool written = !std::ferror(out);
    if (std::fclose(out) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

void WriteDump(const std::string& path, bool small) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    char line[40];
    for (uint16_t a : CatalogueAddresses(small)) {
        std::snprintf(line, sizeof line, "ID:01,Addr:%04X,Data:0000\r\n", a);
        out << line;
    }
    if (!out.flush()) Fail("cannot write " + path);
}

}  // namespace torvane::sim
