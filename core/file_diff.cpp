// Offline comparison of two parameter files. Not for the compare pass (pass.cpp).
#include "core/file_diff.h"

#include <algorithm>
#include <map>

#include "catalogue/catalogue.h"

namespace torvane {

namespace {

// Only parameter lines are kept, keyed by address. Emplace leaves an existing key alone, so where
// a file repeats an address its first line stands and later ones are dropped. The pointers point
// into file.Lines(), so they hold only while that file does.
std::map<uint16_t, const ParameterLine*> ByAddress(const CParameterFile& file) {
    std::map<uint16_t, const ParameterLine*> lines;
    for (const ParameterLine& line : file.Lines())
        if (line.IsParameterLine()) lines.emplace(line.Address(), &line);
    return lines;
}

// When both Data texts decode to 16 bits, the bits decide. If either text fails to decode, the
// texts are compared exactly as written, so a decodable text and an undecodable one differ unless
// they are character for character the same.
bool SameValue(const ParameterLine& a, const ParameterLine& b) {
    const std::optional<uint16_t> bitsA = DataBits(a.dataText, a.hexForm);
    const std::optional<uint16_t> bitsB = DataBits(b.dataText, b.hexForm);
    if (bitsA && bitsB) return *bitsA == *bitsB;
    return a.dataText == b.dataText;
}

// The older file's model is asked first, then the newer's; a negative catalogue line means that
// model lacks the register. Failing both, the older line's own label is used, then the newer's
// (either pointer is null for a one-sided register), and an empty string if neither has one.
std::string LabelOf(uint16_t address, const CParameterFile& older, const CParameterFile& newer,
                    const ParameterLine* a, const ParameterLine* b) {
    for (const CParameterFile* file : {&older, &newer}) {
        const DriveModel model = ModelOfFile(*file);
        const int k = CatalogueLineOf(model, address);
        if (k >= 0) return std::string(CatalogueLabel(model, k));
    }
    for (const ParameterLine* line : {a, b})
        if (line && !line->label.empty()) return std::string(line->label);
    return {};
}

}  // namespace

uint32_t FileDiff::OnlyInOlder() const {
    return static_cast<uint32_t>(std::count_if(differences.begin(), differences.end(),
                                               [](const FileDifference& d) { return !d.newer; }));
}

uint32_t FileDiff::OnlyInNewer() const {
    return static_cast<uint32_t>(std::count_if(differences.begin(), differences.end(),
                                               [](const FileDifference& d) { return !d.older; }));
}

DriveModel ModelOfFile(const CParameterFile& file) {
    return file.DetectionLine() ? file.DetectedModel() : file.PresetModel();
}

FileDiff DiffFiles(const CParameterFile& older, const CParameterFile& newer) {
    const auto a = ByAddress(older);
    const auto b = ByAddress(newer);
    FileDiff diff;
    auto i = a.begin();
    auto j = b.begin();
    // Both maps are in address order: walk them side by side.
    while (i != a.end() || j != b.end()) {
        const ParameterLine* left = nullptr;
        const ParameterLine* right = nullptr;
        uint16_t address = 0;
        // The smaller address is taken alone from its side. Equal addresses advance both. For
        // example, with older {10, 12} and newer {12}, the first step yields 10 with no right line
        // and the second yields 12 from both.
        if (j == b.end() || (i != a.end() && i->first < j->first)) {
            address = i->first;
            left = (i++)->second;
        } else if (i == a.end() || j->first < i->first) {
            address = j->first;
            right = (j++)->second;
        } else {
            address = i->first;
            left = (i++)->second;
            right = (j++)->second;
        }
        // Counted before the equality test, so unchanged registers count too, each address once.
        ++diff.registers;
        // A register missing from one side never passes this test, so it is always recorded, with
        // that side's value left empty.
        if (left && right && SameValue(*left, *right)) continue;
        FileDifference d;
        d.address = address;
        d.label = LabelOf(address, older, newer, left, right);
        if (left) d.older = std::string(left->dataText);
        if (right) d.newer = std::string(right->dataText);
        diff.differences.push_back(std::move(d));
    }
    return diff;
}

}  // namespace torvane
