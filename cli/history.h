// The history of a unit's parameters: every read that differs from the last version kept is
// kept too, as DIR/history/unit-NNN/YYYYMMDD-HHMMSS.csv, saved atomically; a git repository
// in DIR (when there is one) gets a commit per changed unit. And torvane-cli log, which lists
// the versions. Not for comparing files (core/file_diff.h) or for running the reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/options.h"

namespace torvane {

// DIR/history/unit-007 for DIR/unit-007.csv: the folder of a unit file's versions.
std::string HistoryFolderOf(const std::string& unitFile);

struct HistoryVersion {
    std::string stamp;  // "20261215-021500", "-2" after it for a second in the same second
    std::string path;
};
// The versions in `folder`, oldest first.
std::vector<HistoryVersion> Versions(const std::string& folder);

// The local time now as a version's name has it: "20261215-021500".
std::string StampNow();

struct KeptVersion {
    bool kept = false;     // a new version was saved
    uint32_t changed = 0;  // registers that differ from the last version (all, for a first)
    std::string path;      // the new version
    std::string error;     // why it could not be saved (the OS's words)
};
// Saves `bytes` (a read's file) as version `stamp` in `folder` unless it holds the same
// values as the newest version there.
KeptVersion KeepVersion(const std::string& folder, const std::string& bytes,
                        const std::string& stamp);

// DIR/history/unit-007: where the versions of unit 7 are kept for the history folder DIR.
std::string HistoryFolder(const std::string& dir, uint8_t unit);

// After a completed read of `unitFile` (whose bytes are `bytes`): keeps a version in `folder`
// when it differs, says so on stderr, and commits the version (and the unit file, when it lies
// in the repository) when `repository` holds a git repository. `name` is what the commit
// message calls the unit ("unit-003", "line1/unit-003"). Thread-safe: buses may finish their
// reads at once.
void RecordRead(const std::string& folder, const std::string& unitFile, const std::string& bytes,
                const std::string& repository, const std::string& name, const words::Table& w);

// torvane-cli log FILE.
int RunLog(const Options& options);

}  // namespace torvane
