#include "cli/html_report.h"
namespace torvane {
int RunReport(const Options&) { return 1; }
}  // namespace torvane
