// torvane-cli's reports: summary line, compare differences as text and JSON, a refusal.
// Not for printing them: cli_main.cpp decides where each goes.
#include "cli/report.h"

#include <cstdio>

#include "platform/text.h"

namespace torvane {

namespace {

// The length of the UTF-8 sequence at the start of `s`, or 0 when it is not one (overlong
// forms, surrogates and code points above U+10FFFF included).
size_t Utf8SequenceLength(std::string_view s) {
    // Reads byte i as unsigned so the range tests below compare 0x80 to 0xFF correctly; the lead
    // byte is read before any size check, so `s` must not be empty (JsonString calls this only
    // while text remains).
    const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = b(0);
    // Lead bytes 0xC0 and 0xC1 could only start overlong two-byte forms, 0xF5 and up would pass
    // U+10FFFF, and 0x80 to 0xBF are continuation bytes, so each of these gives 0; for example
    // 0xC3 0xA9 gives 2.
    size_t n = lead < 0x80                    ? 1
               : lead >= 0xC2 && lead <= 0xDF ? 2
               : lead >= 0xE0 && lead <= 0xEF ? 3
               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                              : 0;
    // A sequence cut short by the end of the text counts as invalid, so JsonString replaces only
    // its lead byte and tries again at the next one.
    if (n == 0 || n > s.size()) return 0;
    for (size_t i = 1; i < n; ++i)
        if ((b(i) & 0xC0) != 0x80) return 0;
    // After 0xE0 a second byte below 0xA0 would be an overlong form, and after 0xED one above 0x9F
    // would encode a surrogate (U+D800 to U+DFFF); for example ED A0 80 gives 0.
    if (n == 3 && ((lead == 0xE0 && b(1) < 0xA0) || (lead == 0xED && b(1) > 0x9F))) return 0;
    // After 0xF0 a second byte below 0x90 would be overlong, and after 0xF4 one above 0x8F would
    // lie beyond U+10FFFF.
    if (n == 4 && ((lead == 0xF0 && b(1) < 0x90) || (lead == 0xF4 && b(1) > 0x8F))) return 0;
    return n;
}

// The kinds of damage as JSON names them.
constexpr const char* kDamageKeys[kAnswerKinds] = {
    "", "crc", "unit", "function", "length", "echo", "line-echo", "exception", "stale"};

}  // namespace

// A port that is not a gateway address is named by its line settings instead.
std::string LinkName(std::string_view port, const LineSettings& line) {
    const std::optional<GatewayAddress> gateway = ParseGatewayAddress(port);
    if (!gateway) return Describe(line);
    const bool v6 = gateway->host.find(':') != std::string::npos;
    return std::string(gateway->kind == PortKind::kModbusTcp ? "tcp://" : "rtu+tcp://") +
           (v6 ? "[" + gateway->host + "]" : gateway->host) + ":" + std::to_string(gateway->port);
}

std::string SummaryLine(const LineSettings& line, uint8_t unit, const LinkCounts& counts,
                        bool blocksRefused, const words::Table& words, bool blockWritesRefused) {
    return SummaryLine(Describe(line), unit, counts, blocksRefused, words, blockWritesRefused);
}

// The pieces go in this order: the counts, then the kinds of damage when there are any, then the
// refusal notes.
std::string SummaryLine(std::string_view link, uint8_t unit, const LinkCounts& counts,
                        bool blocksRefused, const words::Table& words, bool blockWritesRefused) {
    using words::Text;
    std::string note = blocksRefused ? words::Say(words, Text::kSummaryBlocks) : "";
    if (blockWritesRefused) note += words::Say(words, Text::kSummaryBlockWrites);
    std::string text = words::Say(words, Text::kSummary,
                                  {{"line", std::string(link)},
                                   {"unit", std::to_string(unit)},
                                   {"requests", std::to_string(counts.requests)},
                                   {"answers", std::to_string(counts.answers)},
                                   {"retries", std::to_string(counts.retries)},
                                   {"damaged", std::to_string(counts.damaged)}});
    // With no damaged answers the kinds part is left out entirely.
    if (counts.damaged == 0) return text + note;
    std::string kinds;
    // Each kind with a nonzero count becomes "count name", joined by commas; counts of 1 at two
    // indexes give "1 <name>, 1 <name>" in the table's words.
    for (size_t k = 0; k < counts.damagedBy.size(); ++k) {
        if (counts.damagedBy[k] == 0) continue;
        if (!kinds.empty()) kinds += ", ";
        kinds += std::to_string(counts.damagedBy[k]) + " ";
        kinds += words::DamageName(words, static_cast<AnswerKind>(k));
    }
    return text + words::Say(words, Text::kSummaryKinds, {{"kinds", kinds}}) + note;
}

namespace {

// One tab-separated line per entry, each ended by LF, with the label and both values converted
// from code page 949 to UTF-8.
std::string DifferenceLines(const std::vector<CompareEntry>& differences) {
    std::string out;
    for (const CompareEntry& e : differences) {
        out += "ADDR:" + Hex4(e.address) + "\t" + LabelText(e.label) + "\t" +
               Cp949ToUtf8(e.fileValue) + "\t" + Cp949ToUtf8(e.driveValue) + "\n";
    }
    return out;
}

}  // namespace

// Only a dry run lists differences and the range report ahead of the count line; a real write
// prints the count line alone.
std::string WritePlanText(const PassResult& result, bool dryRun, const words::Table& words) {
    using words::Text;
    std::string out;
    if (dryRun) {
        out = DifferenceLines(result.differences);
        // The range report keeps its own CR LF, as a write prints it.
        out += Cp949ToUtf8(result.rangeReport);
    }
    // The singular wording is chosen by the file's register count, not by how many were written: 3
    // of 597 uses the plural text, 0 of 1 the singular.
    const bool one = result.registersInFile == 1;
    const Text text = dryRun ? (one ? Text::kWouldWriteOfOne : Text::kWouldWriteOf)
                             : (one ? Text::kWrittenOfOne : Text::kWrittenOf);
    return out +
           words::Say(words, text,
                      {{"count", std::to_string(result.registersWritten)},
                       {"total", std::to_string(result.registersInFile)}}) +
           "\n";
}

std::string CompareText(uint32_t compared, const std::vector<CompareEntry>& differences,
                        const words::Table& words) {
    std::string out = DifferenceLines(differences);
    out += words::Say(words, words::Text::kCompareCount,
                      {{"compared", std::to_string(compared)},
                       {"count", std::to_string(differences.size())}}) +
           "\n";
    return out;
}

// Walks the text one UTF-8 sequence at a time; a byte that starts no valid sequence becomes U+FFFD
// and only that byte is skipped, so the output is always UTF-8.
std::string JsonString(std::string_view text) {
    std::string out = "\"";
    while (!text.empty()) {
        const size_t n = Utf8SequenceLength(text);
        if (n == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD for a byte that starts no UTF-8 sequence
            text.remove_prefix(1);
            continue;
        }
        const char c = text[0];
        const auto byte = static_cast<unsigned char>(c);
        // A multi-byte sequence starts with a byte of at least 0xC2, so these single-byte tests
        // can only match ASCII.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            // Valid sequences, multi-byte ones included, are copied as they stand.
            out.append(text.substr(0, n));
        }
        text.remove_prefix(n);
    }
    return out + "\"";
}

std::string Hex4(uint16_t value) {
    // Four digits and the terminating NUL fit in the buffer, and a 16-bit value never needs more
    // than four digits: 0x1C2A gives "1C2A", 5 gives "0005".
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

std::string LabelText(const std::string& cp949) {
    std::string_view label = cp949;
    // Only one leading comma is removed; a label without one is converted whole.
    if (!label.empty() && label.front() == ',') label.remove_prefix(1);
    return Cp949ToUtf8(label);
}

std::string PathUtf8(const std::filesystem::path& path) {
    // The char8_t string is copied byte for byte into a std::string, which it cannot become
    // directly.
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string CompareJson(std::string_view path, uint32_t compared,
                        const std::vector<CompareEntry>& differences, std::string_view reason) {
    // The path goes through JsonString, so bytes in it that are not UTF-8 become U+FFFD.
    std::string out = "{\"file\": " + JsonString(path);
    // `reason` is inserted as it is, without escaping: it must already be JSON members such as
    // ReasonJson returns.
    if (!reason.empty()) out.append(", ").append(reason);
    out += ", \"registers\": " + std::to_string(compared) + ", \"differences\": [";
    for (size_t i = 0; i < differences.size(); ++i) {
        const CompareEntry& e = differences[i];
        if (i > 0) out += ", ";
        // The address is a quoted four-digit hex string, not a JSON number.
        out += "{\"addr\": \"" + Hex4(e.address) +
               "\", \"label\": " + JsonString(LabelText(e.label)) +
               ", \"file\": " + JsonString(Cp949ToUtf8(e.fileValue)) +
               ", \"drive\": " + JsonString(Cp949ToUtf8(e.driveValue)) + "}";
    }
    return out + "]}\n";
}

std::string_view ReasonName(ReasonCode code) {
    switch (code) {
        case ReasonCode::kCompleted:
            return "completed";
        case ReasonCode::kCancelled:
            return "cancelled";
        case ReasonCode::kNoAnswer:
            return "no-answer";
        case ReasonCode::kDamagedAnswer:
            return "damaged-answer";
        case ReasonCode::kOutOfStep:
            return "out-of-step";
        case ReasonCode::kDriveException:
            return "drive-exception";
        case ReasonCode::kPortLost:
            return "port-lost";
        case ReasonCode::kSaveFailed:
            return "save-failed";
        case ReasonCode::kBackupFailed:
            return "backup-failed";
        case ReasonCode::kVerifyMismatches:
            return "verify-mismatches";
        case ReasonCode::kNoParameterLine:
            return "no-parameter-line";
        case ReasonCode::kCheckLine:
            return "check-line";
        case ReasonCode::kBackupIsOpenedFile:
            return "backup-is-opened-file";
        case ReasonCode::kDataNumber:
            return "data-not-a-number";
        case ReasonCode::kDataNegative:
            return "data-negative";
        case ReasonCode::kFileBusy:
            return "file-busy";
        case ReasonCode::kNotText:
            return "not-text";
        case ReasonCode::kCrOnlyLineEnds:
            return "cr-only-line-ends";
    }
    // Reached only for a value that matches none of the cases above.
    return "unknown";
}

std::string ReasonJson(const Reason& reason) {
    std::string out = "\"reason\": " + JsonString(ReasonName(reason.code));
    // A negative address means the reason names no register, and a line of 0 or less means it
    // names no line.
    if (reason.address >= 0)
        out += ", \"register\": \"" + Hex4(static_cast<uint16_t>(reason.address)) + "\"";
    if (reason.line > 0) out += ", \"line\": " + std::to_string(reason.line);
    if (reason.code == ReasonCode::kVerifyMismatches)
        out += ", \"count\": " + std::to_string(reason.count);
    if (reason.code == ReasonCode::kDamagedAnswer)
        out += ", \"damage\": " + JsonString(kDamageKeys[static_cast<size_t>(reason.damage)]);
    // A no-answer reason carries an exception code only when it is nonzero, and then that code is
    // shown as well.
    if (reason.code == ReasonCode::kDriveException ||
        (reason.code == ReasonCode::kNoAnswer && reason.exceptionCode != 0)) {
        char code[8];
        // Two upper-case hex digits: code 2 gives "02".
        std::snprintf(code, sizeof code, "%02X", reason.exceptionCode);
        out += ", \"exception\": \"" + std::string(code) + "\"";
    }
    if (!reason.osReason.empty()) out += ", \"os-reason\": " + JsonString(reason.osReason);
    return out;
}

std::string ExceptionLine(const DriveException& exception, const words::Table& words) {
    const std::string_view name = words::ExceptionName(words, exception.code);
    char code[8];
    std::snprintf(code, sizeof code, "%02X", exception.code);
    return words::Say(words, words::Text::kExceptionLine,
                      {{"register", Hex4(exception.address)},
                       {"code", code},
                       {"name", name.empty() ? words::Say(words, words::Text::kExceptionUnknown)
                                             : std::string(name)}});
}

}  // namespace torvane
