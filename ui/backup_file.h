// Where a WRITE saves the drive's values first when backup before write is on: a folder
// "backup" beside the opened file, the file named after it and the local time,
// <name without .csv>-YYYYMMDD-HHMMSS.csv.
// Not for the saving: the pass reads the drive and saves (and says when it cannot).
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace torvane {

// The backup's full path for the opened file at the time `at`.
std::wstring BackupFileName(std::wstring_view openedFile, const SYSTEMTIME& at);

// The backup's full path for the opened file now, with its folder made if it is missing.
// A folder that cannot be made is left to the save, which then fails and says so.
std::wstring PrepareBackupFile(std::wstring_view openedFile);

}  // namespace torvane
