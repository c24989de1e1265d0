// placeholder
#pragma once
#include "cli/options.h"
namespace torvane {
int RunReport(const Options& options);
}
