// Helpers of the parameter file that stand on their own: the Data column of a line and
// the name a read pass saves to. Not for file I/O (the file store does that).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace torvane {

// The Data value of one line: the text between its third ':' and third ',' read the way
// atoi reads it (0 without digits; saturated to the 32-bit range).
int32_t ParseDataValue(std::string_view line);

// True when the text has a carriage return that neither ends the text nor comes before a
// line feed: lines ended by CR alone, which the program would take for one long line.
bool HasCarriageReturnOnly(std::string_view text);

// The file a read pass saves to: the opened path with ".csv" appended unless it already
// ends in ".csv" in any case. The path's own case is kept.
std::string TransferLogFileName(std::string_view path);

}  // namespace torvane
