// What torvane-cli prints about a pass besides the program's messages: the closing summary
// line, a compare's differences (as text or JSON), a reason as JSON and a drive's refusal in
// words. The words come from a language's table (Korean, the default, says what the
// command line has always said).
// Not for the messages themselves (console_view) or for parsing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/pass_events.h"
#include "serial/comm.h"
#include "words/words.h"

namespace torvane {

// "19200 8N1 unit 1: 597 requests, 597 answers, 0 retries, 0 damaged", and the kinds of
// damage when there was some: "2 damaged (1 CRC, 1 length)"; after a drive refused block
// reads, "; block reads refused, one register a request".
// After a drive refused block writes, "; block writes refused, one register a request".
std::string SummaryLine(const LineSettings& line, uint8_t unit, const LinkCounts& counts,
                        bool blocksRefused = false, const words::Table& words = words::Korean(),
                        bool blockWritesRefused = false);
// The same with the link named by `link` (LinkName's words).
std::string SummaryLine(std::string_view link, uint8_t unit, const LinkCounts& counts,
                        bool blocksRefused = false, const words::Table& words = words::Korean(),
                        bool blockWritesRefused = false);
// What a summary calls the link: the serial line's settings ("19200 8N1"), or a gateway's
// address with its port ("tcp://127.0.0.1:502", "rtu+tcp://[::1]:4001"), whose line
// settings are the gateway's own business.
std::string LinkName(std::string_view port, const LineSettings& line);

// One line per difference, "ADDR:1103<TAB>label<TAB>file<TAB>drive", then the count line
// "597 registers compared, 3 differ". Labels in UTF-8, without their leading comma.
std::string CompareText(uint32_t compared, const std::vector<CompareEntry>& differences,
                        const words::Table& words = words::Korean());

// What a write that read first says on stdout after its range report: a dry run's plan (one
// line per register whose drive value differs from the value a write would send, as compare
// shows it, then what it would clamp), and "3 of 597 registers written" (or "would be").
std::string WritePlanText(const PassResult& result, bool dryRun,
                          const words::Table& words = words::Korean());

// {"file": PATH, "registers": N, "differences": [{"addr": "1103", "label": "...",
// "file": "0999", "drive": "0895"}, ...]}, labels in UTF-8; one line and a line feed.
// `path` is taken as UTF-8; bytes that are not become U+FFFD, so the output always is.
// `reason` (ReasonJson's members) goes after the file.
std::string CompareJson(std::string_view path, uint32_t compared,
                        const std::vector<CompareEntry>& differences, std::string_view reason = {});

// A reason as JSON members, its stable kebab-case name and the data it carries:
// "reason": "no-answer", "register": "1103" (no braces, for a document to hold).
std::string ReasonJson(const Reason& reason);
// The name alone ("check-line").
std::string_view ReasonName(ReasonCode code);
// A JSON string of text that should be UTF-8: escaped, invalid bytes as U+FFFD.
std::string JsonString(std::string_view text);
// A register's four upper-case hexadecimal digits ("1C2A").
std::string Hex4(uint16_t value);
// A label as the catalogue (or the file) gives it, code page 949 with its leading comma,
// in UTF-8 without the comma.
std::string LabelText(const std::string& cp949);
// A path's name in UTF-8, for messages and documents.
std::string PathUtf8(const std::filesystem::path& path);

// "ADDR:1C2A: exception 02 (illegal data address)".
std::string ExceptionLine(const DriveException& exception,
                          const words::Table& words = words::Korean());

}  // namespace torvane
