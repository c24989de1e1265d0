// What both port lists share: the order of the names, and a list put in that order. Not for finding
// ports: that is each OS's own (ports_posix.cpp, ports_win32.cpp).
#include <algorithm>
#include <cstddef>

#include "serial/ports.h"

namespace torvane {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool PortNameLess(const std::string& a, const std::string& b) {
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (!IsDigit(a[i]) || !IsDigit(b[j])) {
            if (a[i] != b[j])
                return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
            ++i;
            ++j;
            continue;
        }
        // Two runs of digits: by value, that is, without leading zeros, by length and then
        // digit by digit.
        size_t endA = i;
        size_t endB = j;
        while (endA < a.size() && IsDigit(a[endA])) ++endA;
        while (endB < b.size() && IsDigit(b[endB])) ++endB;
        while (i + 1 < endA && a[i] == '0') ++i;
        while (j + 1 < endB && b[j] == '0') ++j;
        if (endA - i != endB - j) return endA - i < endB - j;
        const int order = a.compare(i, endA - i, b, j, endB - j);
        if (order != 0) return order < 0;
        i = endA;
        j = endB;
    }
    if ((i == a.size()) != (j == b.size())) return i == a.size();
    // Equal by value but spelt differently ("COM01", "COM1"): still a fixed order, so only
    // equal names are neighbours.
    return a < b;
}

void SortPortList(std::vector<PortInfo>& ports) {
    std::stable_sort(ports.begin(), ports.end(), [](const PortInfo& a, const PortInfo& b) {
        return PortNameLess(a.name, b.name);
    });
    ports.erase(std::unique(ports.begin(), ports.end(),
                            [](const PortInfo& a, const PortInfo& b) { return a.name == b.name; }),
                ports.end());
}

}  // namespace torvane
