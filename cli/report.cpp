// torvane-cli's reports: summary line, compare differences as text and JSON, a refusal.
// Not for printing them: cli_main.cpp decides where each goes.
#include "cli/report.h"

#include <cstdio>

#include "platform/text.h"

namespace torvane {

namespace {

std::string Hex4(uint16_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", v);
    return text;
}

// A label as the catalogue (or the file) gives it: code page 949, with its leading comma.
std::string LabelText(const std::string& cp949) {
    std::string_view label = cp949;
    if (!label.empty() && label.front() == ',') label.remove_prefix(1);
    return Cp949ToUtf8(label);
}

// The length of the UTF-8 sequence at the start of `s`, or 0 when it is not one (overlong
// forms, surrogates and code points above U+10FFFF included).
size_t Utf8SequenceLength(std::string_view s) {
    const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = b(0);
    size_t n = lead < 0x80                    ? 1
               : lead >= 0xC2 && lead <= 0xDF ? 2
               : lead >= 0xE0 && lead <= 0xEF ? 3
               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                              : 0;
    if (n == 0 || n > s.size()) return 0;
    for (size_t i = 1; i < n; ++i)
        if ((b(i) & 0xC0) != 0x80) return 0;
    if (n == 3 && ((lead == 0xE0 && b(1) < 0xA0) || (lead == 0xED && b(1) > 0x9F))) return 0;
    if (n == 4 && ((lead == 0xF0 && b(1) < 0x90) || (lead == 0xF4 && b(1) > 0x8F))) return 0;
    return n;
}

constexpr const char* kDamageNames[kAnswerKinds] = {
    "", "CRC", "unit", "function", "length", "echo", "line echo", "", ""};

}  // namespace

std::string SummaryLine(const LineSettings& line, uint8_t unit, const LinkCounts& counts,
                        bool blocksRefused) {
    const std::string note = blocksRefused ? "; block reads refused, one register a request" : "";
    std::string text =
        Describe(line) + " unit " + std::to_string(unit) + ": " + std::to_string(counts.requests) +
        " requests, " + std::to_string(counts.answers) + " answers, " +
        std::to_string(counts.retries) + " retries, " + std::to_string(counts.damaged) + " damaged";
    if (counts.damaged == 0) return text + note;
    std::string kinds;
    for (size_t k = 0; k < counts.damagedBy.size(); ++k) {
        if (counts.damagedBy[k] == 0) continue;
        if (!kinds.empty()) kinds += ", ";
        kinds += std::to_string(counts.damagedBy[k]) + " " + kDamageNames[k];
    }
    return text + " (" + kinds + ")" + note;
}

std::string CompareText(uint32_t compared, const std::vector<CompareEntry>& differences) {
    std::string out;
    for (const CompareEntry& e : differences) {
        out += "ADDR:" + Hex4(e.address) + "\t" + LabelText(e.label) + "\t" +
               Cp949ToUtf8(e.fileValue) + "\t" + Cp949ToUtf8(e.driveValue) + "\n";
    }
    out += std::to_string(compared) + " registers compared, " + std::to_string(differences.size()) +
           " differ\n";
    return out;
}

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
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out.append(text.substr(0, n));
        }
        text.remove_prefix(n);
    }
    return out + "\"";
}

std::string CompareJson(std::string_view path, uint32_t compared,
                        const std::vector<CompareEntry>& differences) {
    std::string out = "{\"file\": " + JsonString(path) +
                      ", \"registers\": " + std::to_string(compared) + ", \"differences\": [";
    for (size_t i = 0; i < differences.size(); ++i) {
        const CompareEntry& e = differences[i];
        if (i > 0) out += ", ";
        out += "{\"addr\": \"" + Hex4(e.address) +
               "\", \"label\": " + JsonString(LabelText(e.label)) +
               ", \"file\": " + JsonString(Cp949ToUtf8(e.fileValue)) +
               ", \"drive\": " + JsonString(Cp949ToUtf8(e.driveValue)) + "}";
    }
    return out + "]}\n";
}

std::string ExceptionLine(const DriveException& exception) {
    static constexpr const char* kNames[] = {
        "",
        "illegal function",
        "illegal data address",
        "illegal data value",
        "server device failure",
        "acknowledge",
        "server device busy",
        "",
        "memory parity error",
        "",
        "gateway path unavailable",
        "gateway target device failed to respond",
    };
    char text[96];
    const char* name = exception.code < std::size(kNames) ? kNames[exception.code] : "";
    std::snprintf(text, sizeof text, "ADDR:%04X: exception %02X (%s)", exception.address,
                  exception.code, *name ? name : "unknown");
    return text;
}

}  // namespace torvane
