// What torvane-cli prints about a pass besides the program's messages: the closing summary
// line, a compare's differences (as text or JSON) and a verify's mismatches.
// Not for the messages themselves (the engine's, shown by console_view) or for parsing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/transfer_engine.h"
#include "serial/comm.h"

namespace torvane {

// "19200 8N1 unit 1: 597 requests, 597 answers, 0 retries, 0 damaged"
std::string SummaryLine(const LineSettings& line, uint8_t unit, const PassCounts& counts);

// One line per difference, "ADDR:1103<TAB>label<TAB>file<TAB>drive", then the count line
// "597 registers compared, 3 differ". Labels in UTF-8, without their leading comma.
std::string CompareText(uint32_t compared, const std::vector<CompareEntry>& differences);

// {"file": PATH, "registers": N, "differences": [{"addr": "1103", "label": "...",
// "file": "0999", "drive": "0895"}, ...]}, labels in UTF-8; one line and a line feed.
std::string CompareJson(std::string_view utf8Path, uint32_t compared,
                        const std::vector<CompareEntry>& differences);

// A JSON string literal of UTF-8 text, quotes included.
std::string JsonString(std::string_view utf8);

}  // namespace torvane
