// The chosen lines as a file of their own and the values a WRITE of a file would send.
// Not for the pass (pass.cpp), whose own encoding this follows line for line.
#include "core/chosen_write.h"

#include <algorithm>
#include <map>
#include <string>

#include "core/limits.h"
#include "core/pass_plan.h"

namespace torvane {

ChosenLines ChooseLines(const CParameterFile& file, std::vector<size_t> lines) {
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    lines.erase(std::lower_bound(lines.begin(), lines.end(), file.Lines().size()), lines.end());
    std::string bytes;
    for (const size_t k : lines) {
        // The line's own bytes, its CR kept; the last line of a file may have had no LF.
        bytes += file.Lines()[k].text;
        bytes += '\n';
    }
    return {CParameterFile(std::move(bytes), file.Path()), std::move(lines)};
}

Reason ChosenLines::InWholeFile(Reason reason) const {
    if (reason.line >= 1 && static_cast<size_t>(reason.line) <= lines.size())
        reason.line = static_cast<int32_t>(lines[static_cast<size_t>(reason.line) - 1] + 1);
    return reason;
}

std::vector<EncodedValue> WriteValues(const CParameterFile& file) {
    const PassPlan plan = PlanPass(file, false);
    if (plan.refusal) return {};
    // As the pass does: before the line that names a model, the one the file's size
    // suggests; each model's limits filled from this file's own values.
    std::map<DriveModel, ModelLimits> limits;
    const auto limitsAt = [&](size_t line) -> const ModelLimits& {
        const std::optional<size_t> at = file.DetectionLine();
        const DriveModel model = at && *at <= line ? file.DetectedModel() : file.PresetModel();
        auto it = limits.find(model);
        if (it == limits.end()) it = limits.emplace(model, LimitsFor(model, file)).first;
        return it->second;
    };
    std::vector<EncodedValue> values;
    values.reserve(plan.end);
    for (size_t k = 0; k < plan.end; ++k)
        values.push_back(EncodeWriteValue(file.Lines()[k], limitsAt(k)));
    return values;
}

std::string_view ClampedTo(const EncodedValue& value) {
    std::string_view report = value.rangeReport;
    while (!report.empty() && (report.back() == '\n' || report.back() == '\r'))
        report.remove_suffix(1);
    const size_t tab = report.rfind('\t');
    return tab == std::string_view::npos ? std::string_view() : report.substr(tab + 1);
}

}  // namespace torvane
