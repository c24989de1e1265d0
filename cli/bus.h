// A pass for each of several units on one line (or behind one gateway), one after another:
// each unit's file is DIR/unit-NNN.csv, a first read of a unit without one starts from a
// complete file of the model the unit reports; a failure on one unit does not stop the
// others. The end is a table of the units (or one JSON document) and the worst exit status.
// Not for a single pass (cli_main.cpp) or the scan.
#pragma once

#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/session.h"

namespace torvane {

// The file of a unit in the folder: DIR/unit-007.csv.
std::string UnitFile(const std::string& folder, uint8_t unit);

// Runs every unit of options.units; returns the exit status.
int RunBus(const Options& options, CSession& session);

// The worse of two exit statuses: a failure (1) or an unusable file (2) is worse than a
// finding (3 differences, 4 mismatches), which is worse than none (0).
int WorseExit(int a, int b);

}  // namespace torvane
