// Running another program (git, for the history) from an argument vector, never through a
// shell, and waiting for it. One implementation per OS (process_posix.cpp, process_win32.cpp).
// Not for programs that need input or whose output matters: both are thrown away.
#pragma once

#include <string>
#include <vector>

namespace torvane {

// Runs argv[0] (looked up on the PATH) with the rest as its arguments, stdin, stdout and
// stderr on the null device, and waits for it to end. Its exit status, or -1 when it could not
// be started.
int RunProgram(const std::vector<std::string>& argv);

}  // namespace torvane
