// torvane-cli fleet read|compare|write FLEETFILE DIR: every bus of the fleet file at once,
// a thread and a connection per bus, the units of a bus one after another (RS-485 carries one
// conversation at a time), each unit's file in DIR/BUS/unit-NNN.csv. A compare also measures
// every unit against the golden file of its model. Ctrl+C ends every bus's pass where it is;
// nothing is saved by a pass that did not complete, so every file is the old one or the new.
// Not for one bus (bus.h) or for the fleet file's syntax (fleet_file.h).
#pragma once

#include "cli/options.h"

namespace torvane {

// The worst exit status of every unit; 2 when the fleet file cannot be used.
int RunFleet(const Options& options);

}  // namespace torvane
