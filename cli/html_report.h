// torvane-cli report DIR -o report.html: one self-contained HTML page about every unit file
// under DIR (a fleet's folder, or a bus's): the model, when it was last read, the registers
// changed since the version before (read --history keeps them), the drift from the golden file
// of its model, the differing registers with their labels, and a bar chart of the changes.
// Everything is inline (style and SVG): the page fetches nothing.
// Not for reading drives or keeping versions (history.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"

namespace torvane {

// One register that changed or drifts, its texts in UTF-8.
struct ReportRegister {
    uint16_t address = 0;
    std::string label;
    std::optional<std::string> previous;  // the version before; none when it did not change
    std::string now;
    std::optional<std::string> golden;  // none when it does not drift
};

struct ReportUnit {
    std::string bus;  // the folder under DIR ("" for DIR itself)
    int unit = 0;
    std::string model;                // "QX8", or "-"
    std::string lastRead;             // "2026-12-15 02:15:00"
    std::optional<uint32_t> changed;  // none: no earlier version
    std::optional<uint32_t> drift;    // none: no golden file for its model
    std::vector<ReportRegister> registers;
};

// Escapes text for HTML: & < > " and '.
std::string HtmlEscape(std::string_view text);

// The page, in the language of `w`; `made` is the time it was made.
std::string ReportHtml(const std::vector<ReportUnit>& units, const words::Table& w,
                       const std::string& made);

int RunReport(const Options& options);

}  // namespace torvane
