// What the POSIX serial port offers beyond the common interface of comm.h: the text of a
// failed open, kept apart so it can be checked without a device that refuses us.
#pragma once

#include <string>

namespace torvane {

// "Opening '<path>': <reason>", with a hint about the 'dialout' group when the reason is
// a permission error (errno EACCES or EPERM).
std::string OpenErrorText(const std::string& path, int error);

}  // namespace torvane
