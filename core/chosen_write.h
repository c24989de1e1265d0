// A WRITE of some lines of the opened file: those lines as a file of their own, which a
// plain WRITE pass then sends, and what a WRITE pass over a file would send for each of its
// lines (the range check's clamps among them), for a front end to show before it sends.
// Not for choosing the lines (the front end does) or for sending them (pass.cpp).
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/parameter_file.h"
#include "core/reason.h"
#include "core/write_encoding.h"

namespace torvane {

// Some lines of a file as a file of their own, under the same path, and where each came from.
struct ChosenLines {
    CParameterFile file;
    std::vector<size_t> lines;  // the whole file's line (index) of each of these lines

    // A reason a pass over these lines ended with, its line (counted from 1) the whole file's.
    Reason InWholeFile(Reason reason) const;
};

// The lines of `file` at `lines` (indices into Lines(), in any order; a repeat counts once;
// past the end, none), in the file's order. Nothing is saved: the opened file on disk stays
// as it is.
ChosenLines ChooseLines(const CParameterFile& file, std::vector<size_t> lines);

// What a WRITE pass over `file` sends for each line it sends, in order, checked against the
// limits the pass holds each line to; nothing when the pass would refuse the file.
std::vector<EncodedValue> WriteValues(const CParameterFile& file);

// The bound a clamped value was held to, as its range report line says it ("MAX:6000");
// empty for a line that was not clamped.
std::string_view ClampedTo(const EncodedValue& value);

}  // namespace torvane
