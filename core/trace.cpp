// The frame trace's lines. Not for the file they go to.
#include "core/trace.h"

#include <cstdio>

namespace torvane {

namespace {

std::string_view DamageWord(AnswerKind kind) {
    switch (kind) {
        case AnswerKind::kCrc:
            return "CRC";
        case AnswerKind::kUnit:
            return "unit";
        case AnswerKind::kFunction:
            return "function";
        case AnswerKind::kLength:
            return "length";
        case AnswerKind::kEcho:
            return "echo";
        case AnswerKind::kLineEcho:
            return "line echo";
        case AnswerKind::kOk:
        case AnswerKind::kException:
        case AnswerKind::kStale:
            break;
    }
    return "?";
}

std::string Verdict(const FrameEvent& e) {
    char code[8];
    std::snprintf(code, sizeof code, "%02X", e.exceptionCode);
    switch (e.verdict) {
        case FrameVerdict::kRequest:
            return "request";
        case FrameVerdict::kRetry:
            return "retry";
        case FrameVerdict::kFence:
            return "fence";
        case FrameVerdict::kAnswer:
            return "answer";
        case FrameVerdict::kException:
            return std::string("exception ") + code;
        case FrameVerdict::kGatewayMiss:
            return std::string("gateway: no answer, exception ") + code;
        case FrameVerdict::kDamaged:
            return "damaged: " + std::string(DamageWord(e.damage));
        case FrameVerdict::kLate:
            return "late, dropped";
        case FrameVerdict::kFenceAnswer:
            return "fence answered, in step";
        case FrameVerdict::kOutOfStep:
            return "out of step";
        case FrameVerdict::kDropped:
            return "dropped";
        case FrameVerdict::kTimeOut:
            return "time-out";
        case FrameVerdict::kGivenUp:
            return "owed answers given up";
    }
    return "?";
}

}  // namespace

std::string TraceLine(const FrameEvent& e, uint64_t startUs, std::string_view transport) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char head[32];
    const bool silence = e.verdict == FrameVerdict::kTimeOut || e.verdict == FrameVerdict::kGivenUp;
    std::snprintf(head, sizeof head, "%10llu %s ",
                  static_cast<unsigned long long>(e.atUs >= startUs ? e.atUs - startUs : 0),
                  silence  ? "--"
                  : e.sent ? "TX"
                           : "RX");
    std::string line = head;
    line.append(transport);
    line += ' ';
    for (size_t i = 0; i < e.bytes.size(); ++i) {
        if (i > 0) line += ' ';
        line += kDigits[e.bytes[i] >> 4];
        line += kDigits[e.bytes[i] & 0x0F];
    }
    line += "  ";
    line += Verdict(e);
    return line;
}

}  // namespace torvane
