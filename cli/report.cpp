// torvane-cli's reports: summary line, compare differences as text and JSON.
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

}  // namespace

std::string SummaryLine(const LineSettings& line, uint8_t unit, const PassCounts& counts) {
    return Describe(line) + " unit " + std::to_string(unit) + ": " +
           std::to_string(counts.requests) + " requests, " + std::to_string(counts.answers) +
           " answers, " + std::to_string(counts.retries) + " retries, " +
           std::to_string(counts.damaged) + " damaged";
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

std::string JsonString(std::string_view utf8) {
    std::string out = "\"";
    for (char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string CompareJson(std::string_view utf8Path, uint32_t compared,
                        const std::vector<CompareEntry>& differences) {
    std::string out = "{\"file\": " + JsonString(utf8Path) +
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

}  // namespace torvane
