// torvane-cli diff: two parameter files side by side, offline. Not for comparing a file with
// a drive (the compare pass) or for the history's versions (history.h).
#pragma once

#include <optional>
#include <string>

#include "cli/options.h"
#include "core/file_diff.h"

namespace torvane {

// Opens a parameter file only to look at it: shared with other readers (a golden file may
// be read-only, or open in another program), with OPEN's checks of the text. Says why not on
// stderr, in `w`.
std::optional<CParameterFile> OpenToRead(const std::string& utf8Path, const words::Table& w,
                                         bool quiet = false);

// "ADDR:1103<TAB>label<TAB>A value<TAB>B value" per difference (the missing side of a register
// one file lacks says so), then the count line. Labels and values in UTF-8.
std::string DiffText(const FileDiff& diff, const words::Table& w);
// {"a": PATH, "b": PATH, "registers": N, "differences": [{"addr": "1103", "label": "...",
// "a": "0999", "b": null}, ...]}: null for the side without the register.
std::string DiffJson(const std::string& a, const std::string& b, const FileDiff& diff);

// Exit status 0 the same, 3 different, 2 a file that cannot be read.
int RunDiff(const Options& options);

}  // namespace torvane
