// torvane-cli doctor: the link-settings search (core/doctor.h) run over the port named, its
// progress and findings on stderr, the options to use on stdout, and --save, which writes
// them into the profile the Windows program reads (torvane.ini, section 통신환경).
// Not for the search itself, which the settings dialog runs too.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/options.h"
#include "cli/session.h"
#include "core/doctor.h"

namespace torvane {

// The options a pass takes to use what the search found:
// "--baud 9600 --parity even --unit 7 --echo --timeout 150 --block 125".
std::string DoctorOptionsLine(const DoctorResult& result);

using ProfileKey = std::pair<std::string, std::string>;  // key, value (UTF-8)

// The profile's keys for what the search found: the line, unit, time-out, gap, echo and
// block; GATEWAY the gateway searched through, or empty for a serial port.
std::vector<ProfileKey> DoctorProfileKeys(const DoctorResult& result, std::string_view gateway);

// A profile's bytes (`ini` as read; empty when there is none) with `keys` set in the
// section 통신환경: a key already there gets its new value in its place, a missing one goes
// at the end of the section, a missing section at the end of the file; every other line
// (PORT, LANG, comments, other sections) stays. The result is what the Windows program
// writes: UTF-16LE with its byte-order mark, CR LF line ends. A profile without a mark is
// read as UTF-8, or as code page 949 where it is not UTF-8.
std::string SetProfileKeys(std::string_view ini, const std::vector<ProfileKey>& keys);

// Runs the search over options.port; the exit status (0 found, 1 nothing found or the port
// lost, 2 the profile could not be saved).
int RunDoctor(const Options& options, CSession& session);

}  // namespace torvane
