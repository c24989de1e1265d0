// The fleet file: the buses of a plant (a serial port or a gateway each, with its link
// settings and its units) and the golden parameter file of each model, as plain text:
//
//   # comment
//   [bus line1]
//   port = /dev/ttyUSB0          (or tcp://HOST[:PORT], rtu+tcp://HOST:PORT)
//   units = 1-3,7
//   baud = 19200                 (the rest are optional: these are the defaults)
//   parity = none
//   stop-bits = 1
//   timeout = 1000
//   retries = 0
//   gap = 0
//   block = 1
//   echo = no
//
//   [golden QX8]
//   file = golden/qx8.csv        (relative to the fleet file's folder)
//
// Not for running the buses (fleet.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/parameter_file.h"  // DriveModel and the models' facts
#include "serial/comm.h"
#include "words/words.h"

namespace torvane {

struct FleetBus {
    std::string name;  // a folder name: letters, digits, '-', '_' and '.'
    std::string port;
    LineSettings line;
    std::vector<uint8_t> units;
    uint32_t timeoutMs = 1000;
    int retries = 0;
    uint32_t gapMs = 0;
    int block = 1;
    bool echo = false;
};

struct FleetGolden {
    DriveModel model = DriveModel::kSmall;
    std::string file;  // UTF-8, resolved against the fleet file's folder
};

struct Fleet {
    std::vector<FleetBus> buses;
    std::vector<FleetGolden> golden;
    // The golden file of a model, or nothing.
    std::optional<std::string> GoldenOf(DriveModel model) const;
};

// What is wrong, and on which line (1-based; 0 for the file as a whole).
struct FleetProblem {
    int line = 0;
    words::Text text = words::Text::kFleetNoBus;
    std::string key, value;  // the setting and its value, or the section, or the bus
};

// Parses a fleet file's text; relative golden paths are joined to `folder`.
std::variant<Fleet, FleetProblem> ParseFleet(std::string_view text, const std::string& folder);

// The problem in words: "fleet.txt line 4: unknown setting bauds".
std::string SayFleetProblem(const FleetProblem& problem, const std::string& file,
                            const words::Table& w);

}  // namespace torvane
