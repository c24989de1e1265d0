// Running a fleet's buses side by side. Not for one bus's passes (bus.cpp).
#include "cli/fleet.h"

#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

#include "cli/bus.h"
#include "cli/diff.h"
#include "cli/fleet_file.h"
#include "cli/report.h"
#include "cli/session.h"
#include "core/file_diff.h"

namespace torvane {

namespace fs = std::filesystem;

namespace {

// Set by Ctrl+C (the signal handler) and read by every bus's pass loop: the one thing a
// handler may safely do is store to a lock-free atomic.
std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int) { g_stop.store(true); }

// One bus's progress, written by its thread, read by the progress line.
struct BusProgress {
    std::atomic<size_t> done{0};
    std::atomic<bool> ended{false};
};

// What a unit's compare found against its model's golden file.
struct Drift {
    std::string golden;
    FileDiff diff;
};

Options BusOptions(const Options& o, const FleetBus& bus) {
    Options b = o;
    b.command = o.fleetCommand;
    b.port = bus.port;
    b.line = bus.line;
    b.units = bus.units;
    b.timeoutMs = bus.timeoutMs;
    b.retries = bus.retries;
    b.gapMs = bus.gapMs;
    b.block = bus.block;
    b.echo = bus.echo;
    b.file = PathUtf8(fs::u8path(o.file) / fs::u8path(bus.name));
    b.busName = bus.name;
    b.noProgressBar = true;
    b.historyDir = b.file;
    b.historyRepository = o.file;
    b.json = false;
    return b;
}

void RunOneBus(const Options& o, const FleetBus& bus, std::vector<UnitRow>& rows,
               BusProgress& progress) {
    const Options b = BusOptions(o, bus);
    std::error_code ec;
    fs::create_directories(fs::u8path(b.file), ec);
    CSession session(b);
    session.SetStopFlag(&g_stop);
    const words::Table& w = session.Words();
    const bool open = session.Open();
    for (uint8_t unit : bus.units) {
        if (!open || g_stop.load()) {
            UnitRow row;
            row.bus = bus.name;
            row.unit = unit;
            row.file = UnitFile(b.file, unit);
            row.stopped = open;
            row.exit = open ? kExitFailed : kExitUsage;
            row.outcome = open ? words::Say(w, words::Text::kOutcomeStopped) : session.OpenError();
            row.reason = open ? "\"reason\": \"cancelled\""
                              : "\"reason\": \"port-error\", \"os-reason\": " +
                                    JsonString(session.OpenErrorReason());
            rows.push_back(std::move(row));
        } else {
            rows.push_back(RunUnit(b, session, unit));
        }
        ++progress.done;
    }
    progress.ended = true;
}

// "line1 2/3  line2 3/3", redrawn on one line of a terminal until every bus has ended.
void DrawProgress(const Fleet& fleet, const std::vector<BusProgress>& progress) {
    std::string line = "\r";
    for (size_t i = 0; i < fleet.buses.size(); ++i)
        line += fleet.buses[i].name + " " + std::to_string(progress[i].done.load()) + "/" +
                std::to_string(fleet.buses[i].units.size()) + "  ";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

std::optional<Drift> DriftOf(const Fleet& fleet, const UnitRow& row, const words::Table& w) {
    if (row.driveValues.empty()) return std::nullopt;
    const CParameterFile drive(row.driveValues, row.file);
    const std::optional<std::string> golden = fleet.GoldenOf(ModelOfFile(drive));
    if (!golden || golden->empty()) return std::nullopt;
    const std::optional<CParameterFile> file = OpenToRead(*golden, w);
    if (!file) return std::nullopt;
    // Only the registers both name: a golden file may hold only the settings that matter,
    // or more registers than a unit's file asks for.
    FileDiff diff = DiffFiles(*file, drive);
    std::erase_if(diff.differences, [](const FileDifference& d) { return !d.newer || !d.older; });
    return Drift{*golden, std::move(diff)};
}

std::string DriftJson(const std::optional<Drift>& drift) {
    if (!drift) return ", \"drift\": null";
    std::string doc = DiffJson(drift->golden, "", drift->diff);
    doc.pop_back();
    return ", \"drift\": {\"golden\": " + JsonString(drift->golden) +
           ", \"count\": " + std::to_string(drift->diff.differences.size()) + ", \"diff\": " + doc +
           "}";
}

std::optional<std::string> ReadFleetFile(const std::string& path, std::string& why) {
    std::ifstream in(fs::u8path(path), std::ios::binary);
    if (!in) {
        why = std::strerror(errno);
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return std::move(text).str();
}

}  // namespace

int RunFleet(const Options& o) {
    const words::Table& w = words::TableOf(o.language);
    std::string why;
    const std::optional<std::string> text = ReadFleetFile(o.fleetFile, why);
    if (!text) {
        std::fprintf(
            stderr, "torvane-cli: %s\n",
            words::Say(w, words::Text::kFleetUnreadable, {{"file", o.fleetFile}, {"os", why}})
                .c_str());
        return kExitUsage;
    }
    const auto parsed = ParseFleet(*text, PathUtf8(fs::u8path(o.fleetFile).parent_path()));
    if (const auto* problem = std::get_if<FleetProblem>(&parsed)) {
        std::fprintf(stderr, "torvane-cli: %s\n",
                     SayFleetProblem(*problem, o.fleetFile, w).c_str());
        return kExitUsage;
    }
    const Fleet& fleet = std::get<Fleet>(parsed);
    if (o.fleetCommand != Command::kRead) {
        // A compare or a write needs the units' files; a missing folder is a usage error.
        if (!fs::is_directory(fs::u8path(o.file))) {
            std::fprintf(stderr, "torvane-cli: %s\n",
                         words::Say(w, words::Text::kNotFolder, {{"path", o.file}}).c_str());
            return kExitUsage;
        }
    }
    std::error_code ec;
    fs::create_directories(fs::u8path(o.file), ec);

    g_stop = false;
    const auto previousInt = std::signal(SIGINT, OnInterrupt);
    const auto previousTerm = std::signal(SIGTERM, OnInterrupt);
    std::vector<std::vector<UnitRow>> rows(fleet.buses.size());
    std::vector<BusProgress> progress(fleet.buses.size());
    {
        std::vector<std::jthread> threads;
        for (size_t i = 0; i < fleet.buses.size(); ++i)
            threads.emplace_back([&, i] { RunOneBus(o, fleet.buses[i], rows[i], progress[i]); });
        if (isatty(fileno(stderr)) != 0) {
            const auto allEnded = [&progress] {
                for (const BusProgress& p : progress)
                    if (!p.ended) return false;
                return true;
            };
            while (!allEnded()) {
                DrawProgress(fleet, progress);
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            }
            DrawProgress(fleet, progress);
            std::fputs("\n", stderr);
        }
    }
    std::signal(SIGINT, previousInt);
    std::signal(SIGTERM, previousTerm);

    std::vector<UnitRow> all;
    std::vector<std::optional<Drift>> drifts;
    int exit = kExitCompleted;
    for (std::vector<UnitRow>& bus : rows) {
        for (UnitRow& row : bus) {
            std::optional<Drift> drift;
            if (o.fleetCommand == Command::kCompare) drift = DriftOf(fleet, row, w);
            if (drift && !drift->diff.differences.empty()) {
                row.outcome +=
                    "; " + words::Say(w, words::Text::kOutcomeDrift,
                                      {{"count", std::to_string(drift->diff.differences.size())}});
                row.exit = WorseExit(row.exit, kExitDifferences);
            }
            exit = WorseExit(exit, row.exit);
            all.push_back(std::move(row));
            drifts.push_back(std::move(drift));
        }
    }
    std::string out;
    if (o.json) {
        size_t k = 0;
        out = UnitsJson(all, o.fleetCommand == Command::kCompare, [&](const UnitRow&) {
            return o.fleetCommand == Command::kCompare ? DriftJson(drifts[k++]) : std::string();
        });
    } else {
        if (o.fleetCommand == Command::kCompare) {
            for (size_t k = 0; k < all.size(); ++k) {
                const UnitRow& r = all[k];
                const bool differs = !r.differences.empty();
                const bool drifted = drifts[k] && !drifts[k]->diff.differences.empty();
                if (!differs && !drifted) continue;
                out +=
                    r.bus + " " +
                    words::Say(w, words::Text::kUnitHeading, {{"unit", std::to_string(r.unit)}}) +
                    "\n";
                if (differs) out += CompareText(r.compared, r.differences, w);
                if (drifted) out += drifts[k]->golden + ":\n" + DiffText(drifts[k]->diff, w);
            }
        }
        out += UnitsTable(all, w);
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return exit;
}

}  // namespace torvane
