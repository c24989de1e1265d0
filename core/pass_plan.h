// Which lines of a file a pass sends, and whether it may start at all. A pass takes lines
// from the first on and ends at the first line that is not a unit-01 parameter line (a blank
// line, the end of the file, a header row, another unit); a read also ends at the second line
// after register 0x1C29. A file that such a pass would not carry to its last parameter line
// is refused before anything is sent. Not for what is sent (pass.cpp).
#pragma once

#include <cstddef>
#include <optional>

#include "core/parameter_file.h"
#include "core/reason.h"

namespace torvane {

struct PassPlan {
    std::optional<Reason> refusal;  // why the pass may not go; nothing when it may
    size_t end = 0;                 // lines [0, end) are sent; `end` is the line the pass ends at
};

// `readRules`: the end after register 0x1C29 applies (read and compare, not a write or its
// backup).
PassPlan PlanPass(const CParameterFile& file, bool readRules);

}  // namespace torvane
