// Passes over several units and their table. Not for one unit's pass (cli_main.cpp).
#include "cli/bus.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "cli/history.h"
#include "cli/report.h"
#include "core/parameter_file.h"
#include "platform/text.h"

namespace torvane {

namespace {

// Scans of one unit say nothing on the console: the table will.
struct Silent : IScanEvents {
    void UnitAsked(uint8_t, size_t, size_t) override {}
    void UnitFound(const ScanFind&) override {}
    void ScanEnded(bool) override {}
};

// What a read starts from when the unit has no file yet: the model it reports.
std::optional<std::string> FirstFile(CSession& session, uint8_t unit, UnitRow& row) {
    Silent quiet;
    const std::vector<ScanFind> found = session.RunScan({unit}, quiet);
    if (found.empty()) {
        row.outcome = words::Say(session.Words(), words::Text::kOutcomeNoAnswer);
        row.reason = "\"reason\": \"no-answer\"";
        row.exit = kExitFailed;
        return std::nullopt;
    }
    if (!found[0].model) {
        row.outcome = words::Say(session.Words(), words::Text::kModelUnknown);
        row.reason = "\"reason\": \"model-unknown\"";
        row.exit = kExitFailed;
        return std::nullopt;
    }
    return CompleteParameterFile(*found[0].model);
}

std::string Outcome(const PassResult& r, Command command, int& exit, const words::Table& w) {
    using words::Text;
    const bool done = r.end == PassEnd::kCompleted;
    if (!r.mismatches.empty()) {
        exit = kExitMismatches;
        return words::Say(w, Text::kOutcomeMismatches,
                          {{"count", std::to_string(r.mismatches.size())}});
    }
    if (done && command == Command::kCompare && !r.differences.empty()) {
        exit = kExitDifferences;
        return words::Say(w, Text::kOutcomeDiffer,
                          {{"count", std::to_string(r.differences.size())}});
    }
    exit = done ? kExitCompleted : kExitFailed;
    if (r.end == PassEnd::kCancelled) return words::Say(w, Text::kOutcomeStopped);
    if (done) return words::Say(w, Text::kOutcomeCompleted);
    // A message of two lines ("num 에러!!", then where) keeps to its row of the table.
    std::string message = words::EndMessage(w, r);
    std::replace(message.begin(), message.end(), '\n', ' ');
    return words::Say(w, Text::kOutcomeFailed, {{"message", message}});
}

}  // namespace

UnitRow RunUnit(const Options& o, CSession& session, uint8_t unit) {
    UnitRow row;
    row.bus = o.busName;
    row.unit = unit;
    row.file = UnitFile(o.file, unit);
    const words::Table& w = session.Words();
    session.View().SetPrefix(
        (o.busName.empty() ? "" : o.busName + " ") +
        words::Say(w, words::Text::kUnitPrefix, {{"unit", std::to_string(unit)}}));
    OpenResult opened;
    if (o.command == Command::kRead &&
        !std::filesystem::exists(std::filesystem::u8path(row.file))) {
        // Read from a complete file of the model the unit reports, held in memory: only a
        // completed read saves it, so no file of zeros is ever left to be written back.
        const std::optional<std::string> start = FirstFile(session, unit, row);
        if (!start) {
            session.View().ShowMessage(row.outcome);
            return row;
        }
        opened.file.emplace(*start, row.file);
    } else {
        opened = OpenParameterFile(session.Files(), row.file);
    }
    if (!opened.file || opened.file->Bytes().empty()) {
        row.outcome = opened.file ? words::Say(w, words::Text::kOutcomeEmptyFile)
                                  : words::Say(w, opened.reason);
        row.reason = opened.file ? "\"reason\": \"empty-file\"" : ReasonJson(opened.reason);
        const std::string& os = opened.reason.osReason;
        if (!opened.file && !os.empty()) row.outcome += " (" + os + ")";
        row.exit = kExitUsage;
        session.View().ShowMessage(row.outcome);
        return row;
    }
    if (opened.file->DetectionLine())
        row.model = std::string(FactsOf(opened.file->DetectedModel()).label);
    PassOptions options = PassOptionsOf(o, unit);
    options.backupPath.clear();
    if (!o.backupDir.empty()) options.backupPath = UnitFile(o.backupDir, unit);
    const PassResult r = session.RunPass(*opened.file, KindOf(o.command), options);
    if (const auto hint = session.ModelHint(*opened.file, r, unit))
        session.View().ShowMessage(*hint);
    const std::string summary =
        SummaryLine(session.LinkName(), unit, r.counts, r.blocksRefused, w, r.blockWritesRefused);
    std::fprintf(stderr, "%s%s\n", o.busName.empty() ? "" : (o.busName + ": ").c_str(),
                 summary.c_str());
    row.outcome = Outcome(r, o.command, row.exit, w);
    row.reason = ReasonJson(r.reason);
    row.counts = r.counts;
    row.differences = r.differences;
    row.compared = r.compared;
    row.stopped = r.end == PassEnd::kCancelled;
    if (r.end == PassEnd::kCompleted) row.driveValues = r.driveValues;
    if (o.history && o.command == Command::kRead && r.end == PassEnd::kCompleted) {
        char name[16];
        std::snprintf(name, sizeof name, "unit-%03u", unit);
        RecordRead(HistoryFolder(o.historyDir, unit), row.file, r.driveValues,
                   o.historyRepository.empty() ? o.historyDir : o.historyRepository,
                   o.busName.empty() ? name : o.busName + "/" + name, w);
    }
    return row;
}

std::string UnitsTable(const std::vector<UnitRow>& rows, const words::Table& w) {
    const bool buses = !rows.empty() && !rows[0].bus.empty();
    std::string out =
        words::Say(w, buses ? words::Text::kFleetTableHead : words::Text::kUnitTableHead) + "\n";
    for (const UnitRow& r : rows) {
        if (buses) out += r.bus + "\t";
        char line[128];
        std::snprintf(line, sizeof line, "%u\t%s\t%u\t%u\t%u\t%u\t%d\t", r.unit, r.model.c_str(),
                      r.counts.requests, r.counts.answers, r.counts.retries, r.counts.damaged,
                      r.exit);
        out += line + r.outcome + "\n";
    }
    return out;
}

std::string UnitsJson(const std::vector<UnitRow>& rows, bool compare,
                      const std::function<std::string(const UnitRow&)>& extra) {
    std::string out = "{\"units\": [";
    for (size_t i = 0; i < rows.size(); ++i) {
        const UnitRow& r = rows[i];
        if (i > 0) out += ", ";
        out += "{";
        if (!r.bus.empty()) out += "\"bus\": " + JsonString(r.bus) + ", ";
        out += "\"unit\": " + std::to_string(r.unit) + ", \"model\": " + JsonString(r.model) +
               ", \"file\": " + JsonString(r.file) + ", \"exit\": " + std::to_string(r.exit) +
               ", \"outcome\": " + JsonString(r.outcome) + ", " + r.reason +
               ", \"requests\": " + std::to_string(r.counts.requests) +
               ", \"answers\": " + std::to_string(r.counts.answers) +
               ", \"retries\": " + std::to_string(r.counts.retries) +
               ", \"damaged\": " + std::to_string(r.counts.damaged);
        if (compare) {
            // The unit's compare as the single-unit document has it, less its closing line end.
            std::string doc = CompareJson(r.file, r.compared, r.differences);
            doc.pop_back();
            out += ", \"compare\": " + doc;
        }
        if (extra) out += extra(r);
        out += "}";
    }
    return out + "]}\n";
}

std::string UnitFile(const std::string& folder, uint8_t unit) {
    char name[16];
    std::snprintf(name, sizeof name, "unit-%03u.csv", unit);
    const std::u8string path = (std::filesystem::u8path(folder) / name).u8string();
    return std::string(path.begin(), path.end());
}

int WorseExit(int a, int b) {
    const auto rank = [](int e) { return e == 0 ? 0 : e == 3 ? 1 : e == 4 ? 2 : e == 1 ? 3 : 4; };
    return rank(a) >= rank(b) ? a : b;
}

int RunBus(const Options& o, CSession& session) {
    namespace fs = std::filesystem;
    if (!fs::is_directory(fs::u8path(o.file))) {
        std::fprintf(
            stderr, "torvane-cli: %s\n",
            words::Say(session.Words(), words::Text::kNotFolder, {{"path", o.file}}).c_str());
        return kExitUsage;
    }
    if (!o.backupDir.empty()) {
        std::error_code ec;
        fs::create_directories(fs::u8path(o.backupDir), ec);
    }
    std::vector<UnitRow> rows;
    int exit = kExitCompleted;
    for (uint8_t unit : o.units) {
        rows.push_back(RunUnit(o, session, unit));
        exit = WorseExit(exit, rows.back().exit);
    }
    session.View().SetPrefix({});
    std::string out;
    if (o.json) {
        out = UnitsJson(rows, o.command == Command::kCompare);
    } else {
        if (o.command == Command::kCompare) {
            for (const UnitRow& r : rows) {
                if (r.differences.empty()) continue;
                out += words::Say(session.Words(), words::Text::kUnitHeading,
                                  {{"unit", std::to_string(r.unit)}}) +
                       "\n" + CompareText(r.compared, r.differences, session.Words());
            }
        }
        out += UnitsTable(rows, session.Words());
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return exit;
}

}  // namespace torvane
