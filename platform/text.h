// Text conversions the front ends need at their edges: core's code page 949 bytes
// to UTF-8 for a console. Not for core/, which never converts what it holds.
#pragma once

#include <string>
#include <string_view>

namespace torvane {

// Code page 949 bytes to UTF-8; a byte sequence that does not convert becomes '?'.
std::string Cp949ToUtf8(std::string_view cp949);

}  // namespace torvane
