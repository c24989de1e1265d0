// The lines a pass sends and the refusal of files it would cut short. Not for sending.
#include "core/pass_plan.h"

#include <optional>

#include "catalogue/model.h"

namespace torvane {

PassPlan PlanPass(const CParameterFile& file, bool readRules) {
    const std::vector<ParameterLine>& lines = file.Lines();
    PassPlan plan;
    std::optional<size_t> lastRegister;  // the line of register 0x1C29, reading
    size_t end = 0;
    for (; end < lines.size(); ++end) {
        // The answer for 0x1C29 lets one more line go out, then the pass ends.
        if (lastRegister && end == *lastRegister + 2) break;
        const ParameterLine& line = lines[end];
        if (line.unit != 1) break;
        // A request built from an address that is not four hexadecimal digits would go to
        // some other register.
        if (!line.IsParameterLine()) {
            plan.refusal =
                Reason{.code = ReasonCode::kCheckLine, .line = static_cast<int32_t>(end + 1)};
            return plan;
        }
        if (readRules && !lastRegister && line.address == kLastLargeAddress) lastRegister = end;
    }
    // No parameter line may come at or after the line the pass ends at: a blank line, a
    // header row or another unit's line in the middle, or lines after the one that follows
    // 0x1C29, would cut it short and lose what follows.
    for (size_t k = end; k < lines.size(); ++k) {
        if (lines[k].IsParameterLine()) {
            plan.refusal =
                Reason{.code = ReasonCode::kCheckLine, .line = static_cast<int32_t>(end + 1)};
            return plan;
        }
    }
    if (end == 0) plan.refusal = Reason{.code = ReasonCode::kNoParameterLine};
    plan.end = end;
    return plan;
}

}  // namespace torvane
