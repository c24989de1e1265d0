// The fleet report as one HTML page. Not for the fleet's passes (fleet.cpp).
#include "cli/html_report.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "cli/diff.h"
#include "cli/fleet_file.h"
#include "cli/history.h"
#include "cli/report.h"
#include "core/file_diff.h"
#include "platform/file_store.h"
#include "platform/text.h"

namespace torvane {

namespace fs = std::filesystem;

namespace {

std::string LocalTime(std::time_t t) {
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    char text[32];
    // The result is local time such as "2026-12-15 02:15:00", matching StampTime's format.
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// "20261215-021500" as "2026-12-15 02:15:00".
std::string StampTime(const std::string& stamp) {
    // Callers pass stamps from Versions, which always hold at least 15 characters, so no substr
    // here goes out of range; any "-N" suffix is dropped.
    return stamp.substr(0, 4) + "-" + stamp.substr(4, 2) + "-" + stamp.substr(6, 2) + " " +
           stamp.substr(9, 2) + ":" + stamp.substr(11, 2) + ":" + stamp.substr(13, 2);
}

std::string Td(const std::string& text, const char* cls = nullptr) {
    // The text is escaped but cls is inserted as is, so it must be a fixed class name.
    return std::string(cls ? "<td class=\"" + std::string(cls) + "\">" : "<td>") +
           HtmlEscape(text) + "</td>";
}

// The bar chart: a bar per unit, as long as its count of changed registers.
std::string Chart(const std::vector<ReportUnit>& units, const words::Table& w) {
    constexpr int kRow = 22, kLabel = 150, kBar = 360;
    // most starts at 1, so the division below never divides by zero, even when every count is 0 or
    // unknown.
    uint32_t most = 1;
    for (const ReportUnit& u : units) most = std::max(most, u.changed.value_or(0));
    // 22 pixels per unit plus 8 of padding: three units make a 74-pixel chart.
    const int height = kRow * static_cast<int>(units.size()) + 8;
    std::string svg = "<figure><figcaption>" +
                      HtmlEscape(words::Say(w, words::Text::kReportChart)) +
                      "</figcaption><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                      std::to_string(kLabel + kBar + 60) + "\" height=\"" + std::to_string(height) +
                      "\" role=\"img\">";
    for (size_t i = 0; i < units.size(); ++i) {
        const ReportUnit& u = units[i];
        const uint32_t n = u.changed.value_or(0);
        const int y = static_cast<int>(i) * kRow + 4;
        // The 64-bit product avoids overflow: n = 5 with most = 20 gives 5 * 360 / 20 = 90 pixels,
        // and the largest count always gets the full 360.
        const int length = static_cast<int>(static_cast<uint64_t>(n) * kBar / most);
        const std::string name =
            (u.bus.empty() ? "" : u.bus + " ") +
            words::Say(w, words::Text::kUnitPrefix, {{"unit", std::to_string(u.unit)}});
        svg += "<text x=\"0\" y=\"" + std::to_string(y + 14) + "\">" +
               HtmlEscape(name.substr(0, name.find_last_not_of(": ") + 1)) + "</text>";
        // Any non-zero count gets at least 2 pixels, so one changed register among thousands is
        // still visible.
        svg += "<rect class=\"bar\" data-changed=\"" + std::to_string(n) + "\" x=\"" +
               std::to_string(kLabel) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
               std::to_string(std::max(length, n ? 2 : 0)) + "\" height=\"16\"/>";
        svg += "<text x=\"" + std::to_string(kLabel + length + 6) + "\" y=\"" +
               std::to_string(y + 14) + "\">" + (u.changed ? std::to_string(n) : "-") + "</text>";
    }
    return svg + "</svg></figure>\n";
}

const char kStyle[] =
    "body{font-family:sans-serif;margin:2em;color:#222}"
    "table{border-collapse:collapse;margin-bottom:1.5em}"
    "th,td{border:1px solid #bbb;padding:.25em .6em;text-align:left}"
    "th{background:#eee}td.n{text-align:right}tr.drift td.d{color:#b00;font-weight:bold}"
    ".bar{fill:#3a6ea5}svg text{font-size:12px}h2{font-size:1.1em;margin-top:1.5em}";

// The report of one unit file: its versions and the golden file of its model.
std::optional<ReportUnit> Measure(const fs::path& file, const fs::path& dir, const Fleet* fleet,
                                  const words::Table& w) {
    const std::optional<CParameterFile> now = OpenToRead(PathUtf8(file), w);
    // An unreadable unit file is left out of the report.
    if (!now) return std::nullopt;
    ReportUnit u;
    u.bus = PathUtf8(fs::relative(file.parent_path(), dir));
    // A unit file directly in DIR has no bus.
    if (u.bus == ".") u.bus.clear();
    // "unit-007" gives 7; RunReport's name filter guarantees three digits after the "unit-"
    // prefix.
    u.unit = std::stoi(PathUtf8(file.stem()).substr(5));
    u.model = now->DetectionLine() ? std::string(FactsOf(now->DetectedModel()).label) : "-";

    // Keyed by address, rows come out in ascending order, and a register that both changed and
    // drifts shares one row.
    std::map<uint16_t, ReportRegister> rows;
    // Each call creates or finds the row and refreshes its address, label and current value, so
    // either diff may create it first.
    const auto row = [&rows](const FileDifference& d) -> ReportRegister& {
        ReportRegister& r = rows[d.address];
        r.address = d.address;
        r.label = LabelText(d.label);
        r.now = d.newer ? Cp949ToUtf8(*d.newer) : "";
        return r;
    };
    // The version before this one: the newest kept that differs from the file (the newest
    // is normally the file itself).
    const std::vector<HistoryVersion> versions = Versions(HistoryFolderOf(PathUtf8(file)));
    std::error_code ec;
    // The file's modification time is the read time unless the newest version matches the file.
    const auto written = fs::last_write_time(file, ec);
    u.lastRead = ec ? "-"
                    : LocalTime(std::chrono::system_clock::to_time_t(
                          std::chrono::file_clock::to_sys(written)));
    // The walk goes newest first and skips versions that cannot be opened.
    for (auto v = versions.rbegin(); v != versions.rend(); ++v) {
        const std::optional<CParameterFile> before = OpenToRead(v->path, w, true);
        if (!before) continue;
        const FileDiff diff = DiffFiles(*before, *now);
        if (diff.differences.empty()) {
            // Only when the newest version equals the file does its stamp become the read time;
            // older equal versions are passed over.
            if (v == versions.rbegin()) u.lastRead = StampTime(v->stamp);
            continue;
        }
        // If no version differs, changed stays empty and the table shows the "no earlier" text.
        u.changed = static_cast<uint32_t>(diff.differences.size());
        for (const FileDifference& d : diff.differences)
            row(d).previous = d.older ? Cp949ToUtf8(*d.older) : "";
        break;
    }
    if (const std::optional<std::string> golden =
            fleet ? fleet->GoldenOf(ModelOfFile(*now)) : std::nullopt;
        golden && !golden->empty()) {
        if (const std::optional<CParameterFile> g = OpenToRead(*golden, w)) {
            uint32_t drift = 0;
            for (const FileDifference& d : DiffFiles(*g, *now).differences) {
                // Registers found in only one of the two files are not counted as drift.
                if (!d.older || !d.newer) continue;
                ++drift;
                // The golden file is the first argument of the diff, so its value is the older
                // side.
                row(d).golden = Cp949ToUtf8(*d.older);
            }
            // drift is set, even to 0, whenever the golden file opened; the table then shows a
            // number and not the "no golden" text.
            u.drift = drift;
        }
    }
    for (auto& [address, r] : rows) u.registers.push_back(std::move(r));
    return u;
}

}  // namespace

// Escaping these five characters lets the text go into element content and into single- or
// double-quoted attributes; other bytes, including UTF-8, pass through.
std::string HtmlEscape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string ReportHtml(const std::vector<ReportUnit>& units, const words::Table& w,
                       const std::string& made) {
    using words::Text;
    const auto say = [&w](Text t) { return HtmlEscape(words::Say(w, t)); };
    // The table's name becomes the page's lang attribute.
    std::string html = std::string("<!DOCTYPE html>\n<html lang=\"") + w.name +
                       "\"><head><meta charset=\"utf-8\"><title>" + say(Text::kReportTitle) +
                       "</title><style>" + kStyle + "</style></head><body>\n<h1>" +
                       say(Text::kReportTitle) + "</h1><p>" +
                       HtmlEscape(words::Say(w, Text::kReportMade, {{"time", made}})) + "</p>\n";
    html += Chart(units, w);
    html += "<table id=\"units\"><tr><th>" + say(Text::kReportUnit) + "</th><th>" +
            say(Text::kReportModel) + "</th><th>" + say(Text::kReportLastRead) + "</th><th>" +
            say(Text::kReportChanged) + "</th><th>" + say(Text::kReportDrift) + "</th></tr>\n";
    const auto name = [](const ReportUnit& u) {
        char n[16];
        std::snprintf(n, sizeof n, "unit-%03d", u.unit);
        // For example "line1/unit-003", or "unit-003" for a unit file directly in DIR.
        return (u.bus.empty() ? "" : u.bus + "/") + n;
    };
    for (const ReportUnit& u : units) {
        html +=
            "<tr class=\"unit" + std::string(u.drift.value_or(0) ? " drift" : "") +
            "\" data-unit=\"" + HtmlEscape(name(u)) + "\">" + Td(name(u)) + Td(u.model) +
            Td(u.lastRead) +
            Td(u.changed ? std::to_string(*u.changed) : words::Say(w, Text::kReportNoEarlier),
               "n") +
            Td(u.drift ? std::to_string(*u.drift) : words::Say(w, Text::kReportNoGolden), "n d") +
            "</tr>\n";
    }
    html += "</table>\n";
    std::string head;
    {
        std::string columns = words::Say(w, Text::kReportDetailHead);
        // The detail heading text holds tab-separated column titles, one header cell each, to
        // match the five cells of each register row.
        std::stringstream split(columns);
        for (std::string c; std::getline(split, c, '\t');) head += "<th>" + HtmlEscape(c) + "</th>";
    }
    for (const ReportUnit& u : units) {
        // A unit with no changed or drifting registers gets no detail table.
        if (u.registers.empty()) continue;
        html += "<h2>" + HtmlEscape(name(u)) + " &middot; " + say(Text::kReportRegisters) +
                "</h2><table class=\"registers\" data-unit=\"" + HtmlEscape(name(u)) + "\"><tr>" +
                head + "</tr>\n";
        for (const ReportRegister& r : u.registers)
            html += "<tr>" + Td(Hex4(r.address)) + Td(r.label) + Td(r.previous.value_or("")) +
                    Td(r.now) + Td(r.golden.value_or("")) + "</tr>\n";
        html += "</table>\n";
    }
    return html + "</body></html>\n";
}

int RunReport(const Options& o) {
    const words::Table& w = words::TableOf(o.language);
    const fs::path dir = fs::u8path(o.file);
    if (!fs::is_directory(dir)) {
        std::fprintf(stderr, "torvane-cli: %s\n",
                     words::Say(w, words::Text::kNotFolder, {{"path", o.file}}).c_str());
        // A DIR that is not a folder is a usage error.
        return kExitUsage;
    }
    std::optional<Fleet> fleet;
    if (!o.fleetFile.empty()) {
        std::ifstream in(fs::u8path(o.fleetFile), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        // Relative golden paths are resolved against the fleet file's folder, not the working
        // directory.
        auto parsed = ParseFleet(text.str(), PathUtf8(fs::u8path(o.fleetFile).parent_path()));
        if (const auto* problem = std::get_if<FleetProblem>(&parsed)) {
            std::fprintf(stderr, "torvane-cli: %s\n",
                         SayFleetProblem(*problem, o.fleetFile, w).c_str());
            return kExitUsage;
        }
        fleet = std::get<Fleet>(std::move(parsed));
    }
    // Every unit-NNN.csv under DIR but the versions in the history folders.
    std::vector<fs::path> files;
    // regex_match must match the whole name: "unit-7.csv" and "unit-0007.csv" are skipped.
    const std::regex unitName("unit-\\d{3}\\.csv");
    std::error_code ec;
    // An iteration error ends the walk quietly, keeping the files found so far.
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        if (it->path().filename() == "history" || it->path().filename() == ".git") {
            // Pruning before continue keeps the iterator from descending into the history and .git
            // folders.
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file() && std::regex_match(PathUtf8(it->path().filename()), unitName))
            files.push_back(it->path());
    }
    // Sorted paths order the units by folder, then by unit number, since the numbers are
    // zero-padded.
    std::sort(files.begin(), files.end());
    std::vector<ReportUnit> units;
    for (const fs::path& file : files)
        if (auto u = Measure(file, dir, fleet ? &*fleet : nullptr, w))
            units.push_back(std::move(*u));
    // A folder without any readable unit file is a failure, and no page is written.
    if (units.empty()) {
        std::fprintf(stderr, "torvane-cli: %s\n",
                     words::Say(w, words::Text::kReportNoUnits, {{"dir", o.file}}).c_str());
        return kExitFailed;
    }
    const std::string html = ReportHtml(units, w, LocalTime(std::time(nullptr)));
    CFileStore store;
    // A failure to write the page is reported with the OS's words and returns the usage exit code.
    if (!store.SaveReplacing(o.output, html)) {
        std::fprintf(stderr, "torvane-cli: %s: %s\n", o.output.c_str(), store.LastError().c_str());
        return kExitUsage;
    }
    std::fprintf(stderr, "%s\n",
                 words::Say(w, words::Text::kReportSaved,
                            {{"file", o.output}, {"units", std::to_string(units.size())}})
                     .c_str());
    return kExitCompleted;
}

}  // namespace torvane
