// A pass for each of several units on one line (or behind one gateway), one after another:
// each unit's file is DIR/unit-NNN.csv, a first read of a unit without one starts from a
// complete file of the model the unit reports; a failure on one unit does not stop the
// others. The end is a table of the units (or one JSON document) and the worst exit status.
// Not for a single pass (cli_main.cpp) or the scan.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/session.h"

namespace torvane {

// The file of a unit in the folder: DIR/unit-007.csv.
std::string UnitFile(const std::string& folder, uint8_t unit);

// One unit's pass as the table shows it.
struct UnitRow {
    std::string bus;  // the fleet's bus; empty on a single bus
    uint8_t unit = 0;
    std::string model = "-";
    std::string outcome;
    std::string reason;  // ReasonJson's members, or the command line's own reason
    int exit = kExitCompleted;
    std::string file;
    LinkCounts counts;
    std::vector<CompareEntry> differences;
    uint32_t compared = 0;
    std::string driveValues;  // a completed read or compare: the drive's values as a file
    bool stopped = false;     // Ctrl+C ended or kept it from its pass
};

// One unit's pass, DIR being options.file; with --history, a completed read keeps its version.
UnitRow RunUnit(const Options& options, CSession& session, uint8_t unit);
// The table of units (the bus column first when the rows have one), or its JSON document;
// `extra` adds members to a row's object (the fleet's drift).
std::string UnitsTable(const std::vector<UnitRow>& rows, const words::Table& w);
std::string UnitsJson(const std::vector<UnitRow>& rows, bool compare,
                      const std::function<std::string(const UnitRow&)>& extra = {});

// Runs every unit of options.units; returns the exit status.
int RunBus(const Options& options, CSession& session);

// The worse of two exit statuses: a failure (1) or an unusable file (2) is worse than a
// finding (3 differences, 4 mismatches), which is worse than none (0).
int WorseExit(int a, int b);

}  // namespace torvane
