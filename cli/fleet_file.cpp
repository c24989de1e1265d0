// Parsing the fleet file. Not for running the fleet (fleet.cpp).
#include "cli/fleet_file.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "core/scan.h"

namespace torvane {

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

std::optional<long> Number(std::string_view s, long low, long high) {
    long v = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (error != std::errc() || end != s.data() + s.size() || v < low || v > high)
        return std::nullopt;
    return v;
}

bool GoodBusName(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name == "history") return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_' || c == '.';
    });
}

// One setting of a bus; false when the value is not one it takes.
bool SetBus(FleetBus& bus, std::string_view key, std::string_view value, bool& known) {
    known = true;
    if (key == "port") {
        bus.port = value;
        return !value.empty();
    }
    if (key == "units") {
        const auto units = ParseUnitList(value);
        if (units) bus.units = *units;
        return units.has_value();
    }
    if (key == "baud") {
        const auto baud = Number(value, 1, 10000000);
        const auto& rates = kStandardBaudRates;
        if (!baud || std::find(std::begin(rates), std::end(rates), *baud) == std::end(rates))
            return false;
        bus.line.baud = static_cast<uint32_t>(*baud);
        return true;
    }
    if (key == "parity") {
        if (value != "none" && value != "even" && value != "odd") return false;
        bus.line.parity = value == "even"  ? Parity::kEven
                          : value == "odd" ? Parity::kOdd
                                           : Parity::kNone;
        return true;
    }
    if (key == "stop-bits") {
        const auto bits = Number(value, 1, 2);
        if (bits) bus.line.stopBits = static_cast<uint8_t>(*bits);
        return bits.has_value();
    }
    if (key == "echo") {
        if (value != "yes" && value != "no") return false;
        bus.echo = value == "yes";
        return true;
    }
    // The numbers take what the command line's options take.
    struct Range {
        std::string_view key;
        long low, high;
    };
    for (const Range& r : {Range{"timeout", 1, 600000}, Range{"retries", 0, 5},
                           Range{"gap", 0, 1000}, Range{"block", 1, 125}}) {
        if (key != r.key) continue;
        const auto v = Number(value, r.low, r.high);
        if (!v) return false;
        if (key == "timeout") bus.timeoutMs = static_cast<uint32_t>(*v);
        if (key == "retries") bus.retries = static_cast<int>(*v);
        if (key == "gap") bus.gapMs = static_cast<uint32_t>(*v);
        if (key == "block") bus.block = static_cast<int>(*v);
        return true;
    }
    known = false;
    return false;
}

std::optional<DriveModel> ModelNamed(std::string_view label) {
    for (const ModelFacts& facts : AllModels())
        if (facts.label == label) return facts.model;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> Fleet::GoldenOf(DriveModel model) const {
    for (const FleetGolden& g : golden)
        if (g.model == model) return g.file;
    return std::nullopt;
}

std::variant<Fleet, FleetProblem> ParseFleet(std::string_view text, const std::string& folder) {
    using words::Text;
    Fleet fleet;
    FleetBus* bus = nullptr;
    FleetGolden* golden = nullptr;
    std::vector<int> busLines;
    int number = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view raw = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++number;
        const std::string_view line = Trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line.front() == '[') {
            if (line.back() != ']')
                return FleetProblem{number, Text::kFleetBadSection, "", std::string(line)};
            const std::string_view inside = Trim(line.substr(1, line.size() - 2));
            const size_t space = inside.find_first_of(" \t");
            const std::string_view kind = inside.substr(0, space);
            const std::string_view name =
                space == std::string_view::npos ? std::string_view{} : Trim(inside.substr(space));
            bus = nullptr;
            golden = nullptr;
            if (kind == "bus" && GoodBusName(name)) {
                for (const FleetBus& b : fleet.buses)
                    if (b.name == name)
                        return FleetProblem{number, Text::kFleetDuplicate, "", std::string(name)};
                bus = &fleet.buses.emplace_back();
                bus->name = name;
                busLines.push_back(number);
            } else if (kind == "golden" && ModelNamed(name)) {
                golden = &fleet.golden.emplace_back();
                golden->model = *ModelNamed(name);
            } else {
                return FleetProblem{number, Text::kFleetBadSection, "", std::string(inside)};
            }
            continue;
        }
        const size_t equals = line.find('=');
        const std::string key(Trim(line.substr(0, equals)));
        const std::string value(equals == std::string_view::npos ? std::string_view{}
                                                                 : Trim(line.substr(equals + 1)));
        if (!bus && !golden) return FleetProblem{number, Text::kFleetOutside, key, value};
        if (equals == std::string_view::npos)
            return FleetProblem{number, Text::kFleetBadValue, key, value};
        if (golden) {
            if (key != "file") return FleetProblem{number, Text::kFleetUnknownKey, key, value};
            if (value.empty()) return FleetProblem{number, Text::kFleetBadValue, key, value};
            const std::u8string joined =
                (std::filesystem::u8path(folder) / std::filesystem::u8path(value)).u8string();
            golden->file.assign(joined.begin(), joined.end());
            continue;
        }
        bool known = true;
        if (!SetBus(*bus, key, value, known))
            return FleetProblem{number, known ? Text::kFleetBadValue : Text::kFleetUnknownKey, key,
                                value};
    }
    if (fleet.buses.empty()) return FleetProblem{0, Text::kFleetNoBus, "", ""};
    for (size_t i = 0; i < fleet.buses.size(); ++i) {
        const FleetBus& b = fleet.buses[i];
        if (b.port.empty()) return FleetProblem{busLines[i], Text::kFleetNoPort, "", b.name};
        if (b.units.empty()) return FleetProblem{busLines[i], Text::kFleetNoUnits, "", b.name};
    }
    return fleet;
}

std::string SayFleetProblem(const FleetProblem& p, const std::string& file, const words::Table& w) {
    const std::string problem = words::Say(
        w, p.text, {{"key", p.key}, {"value", p.value}, {"section", p.value}, {"bus", p.value}});
    if (p.line == 0) return file + ": " + problem;
    return words::Say(w, words::Text::kFleetLine,
                      {{"file", file}, {"line", std::to_string(p.line)}, {"problem", problem}});
}

}  // namespace torvane
