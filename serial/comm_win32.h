// What the Windows serial port offers beyond the common interface of comm.h: how it fills
// the port's DCB, kept apart so the Windows port test can check every field.
// Windows only.
#pragma once

#include <windows.h>

#include "serial/comm.h"

namespace torvane {

// Sets every field of `dcb` the port depends on: the line settings (which IsSupported must
// accept), 8 data bits, and no flow control. Fields it does not name keep their value.
void ConfigureDcb(DCB& dcb, const LineSettings& line);

}  // namespace torvane
