// torvane-cli's command line: the subcommands and their options, parsed into one record.
// Only the subcommand given has its options set up, so a plain pass (and --version) starts
// quickly. Not for running anything (cli_main.cpp, bus.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/link.h"
#include "core/pass_events.h"
#include "serial/comm.h"
#include "words/words.h"

namespace torvane {

constexpr int kExitCompleted = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitDifferences = 3;
constexpr int kExitMismatches = 4;

enum class Command {
    kRead,
    kWrite,
    kCompare,
    kScan,
    kListPorts,
    kDoctor,
    kDiff,
    kLog,
    kFleet,
    kReport
};

// The pass a command runs: read, write or compare (a scan and a port list run none).
inline PassKind KindOf(Command command) {
    return command == Command::kWrite     ? PassKind::kWrite
           : command == Command::kCompare ? PassKind::kCompare
                                          : PassKind::kRead;
}

struct Options {
    Command command = Command::kRead;
    std::string port;
    std::string file;  // FILE, or with --units the folder of the units' files
    LineSettings line;
    int unit = 1;
    std::vector<uint8_t> units;  // --units: a pass per unit, or the units a scan asks
    uint32_t timeoutMs = kDefaultAnswerTimeoutMs;
    int retries = 0;
    uint32_t gapMs = 0;
    bool echo = false;
    int block = 1;
    bool verify = false;
    bool changedOnly = false;  // write --changed-only
    bool dryRun = false;       // write --dry-run
    std::string backup;        // --backup FILE
    std::string backupDir;     // --backup-dir DIR, with --units
    bool json = false;
    bool all = false;     // doctor --all
    bool save = false;    // doctor --save
    std::string profile;  // doctor --profile FILE, where --save writes
    std::string trace;    // --trace FILE: every frame, one line each
    // read --history [DIR]: keep every version that differs in DIR/history (with --units,
    // DIR is the units' folder unless given).
    bool history = false;
    std::string historyDir;
    std::string other;                      // diff: the second file
    std::string fleetAction;                // fleet read|compare|write
    Command fleetCommand = Command::kRead;  // the same as a command
    std::string fleetFile;  // fleet FLEETFILE DIR (DIR in `file`); report --fleet FLEETFILE
    std::string output;     // report -o FILE
    // Set by the fleet for each bus's passes: the fleet draws its own progress, names the bus
    // in the history's commits and keeps the repository in the fleet's folder.
    bool noProgressBar = false;
    std::string busName;
    std::string historyRepository;  // empty: historyDir
    // --lang, else TORVANE_LANG, else Korean: the language of every message.
    words::Language language = words::Language::kKorean;
};

// What a pass over one unit takes from the command line.
inline PassOptions PassOptionsOf(const Options& o, uint8_t unit) {
    PassOptions p{unit, o.verify, o.backup, static_cast<uint16_t>(o.block)};
    p.changedOnly = o.changedOnly;
    p.dryRun = o.dryRun;
    p.blockWrites = true;  // --block sets how many registers a write request carries too
    return p;
}

// The exit status to return now (help, version, a usage error), or nothing when `options`
// holds a command to run.
std::optional<int> ParseArgs(int argc, char** argv, Options& options);

}  // namespace torvane
