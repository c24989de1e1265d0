// Why a pass or OPEN ended, as a value: what happened and the data a message about it needs
// (the register, the file line, the count, the operating system's words). The front ends
// turn a reason into words, one table per language (words/); the core holds no sentence.
// Not for how a pass ends (PassEnd in pass_events.h says completed, failed, refused ...).
#pragma once

#include <cstdint>
#include <string>

#include "core/rtu.h"

namespace torvane {

enum class ReasonCode : uint8_t {
    // How a pass ended.
    kCompleted,
    kCancelled,         // the user disconnected
    kNoAnswer,          // `address`: nothing in time, as often as the retries allow; with
                        // `exceptionCode` 0A or 0B, the gateway said so for the last try
    kDamagedAnswer,     // `address`: damaged answers, the last one's kind in `damage`
    kOutOfStep,         // bytes came while nothing was asked and nothing owed
    kDriveException,    // `address`: the drive answered with `exceptionCode`
    kPortLost,          // the port went away
    kSaveFailed,        // `osReason`: the read's values could not be saved over the file
    kBackupFailed,      // `osReason`: the backup could not be saved, nothing was written
    kVerifyMismatches,  // `count` registers read back other values than were written
    // Refused before anything was sent.
    kNoParameterLine,     // the file has no parameter line
    kCheckLine,           // `line`: the pass would end there, before the last parameter line
    kBackupIsOpenedFile,  // the backup would go over the file being written
    kDataNumber,          // `line`, `address`: a Data field of no form
    kDataNegative,        // `line`, `address`: a negative value where the model takes none
    // OPEN's refusals.
    kFileBusy,        // `osReason`: the file could not be opened for reading and writing
    kNotText,         // bytes no text file has
    kCrOnlyLineEnds,  // lines ended by CR alone (keep it last, or move kReasonCodes along)
};
inline constexpr int kReasonCodes = static_cast<int>(ReasonCode::kCrOnlyLineEnds) + 1;

struct Reason {
    ReasonCode code = ReasonCode::kCompleted;
    int32_t address = -1;                 // the register, or -1
    int32_t line = 0;                     // the file line, counted from 1, or 0
    uint32_t count = 0;                   // kVerifyMismatches
    AnswerKind damage = AnswerKind::kOk;  // kDamagedAnswer
    uint8_t exceptionCode = 0;            // kDriveException; kNoAnswer from a gateway
    std::string osReason{};               // UTF-8, as the file store gave it; may be empty

    bool operator==(const Reason&) const = default;
};

}  // namespace torvane
