// What a pass tells its front end: the model it found, its progress, each value the range
// check clamped, and its end as one result value. The Win32 dialog maps these to its
// controls, the command line to its output, the tests to their records.
// Not for how the pass comes to them (pass.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/model.h"
#include "core/link.h"
#include "core/reason.h"
#include "core/render.h"

namespace torvane {

enum class PassKind { kRead, kWrite, kCompare };

// What a pass may add to its requests; the defaults are the program's original behaviour.
struct PassOptions {
    uint8_t unit = 1;        // the unit the requests go to (1-247); the file keeps ID:01
    bool verify = false;     // a write reads every register back and compares it
    std::string backupPath;  // a write first saves the drive's values there (UTF-8); empty: none
    // Reads ask for up to this many consecutive registers at once (1-125); 1 is one
    // register per request.
    uint16_t block = 1;
    // A write first reads the file's registers (the backup, when there is one, is that read)
    // and sends only the registers whose drive value differs from the value it would send.
    bool changedOnly = false;
    // A write that reads the file's registers, plans what it would write and sends nothing.
    bool dryRun = false;
    // Writes go `block` registers a request too, with function 16, over the runs reads take.
    bool blockWrites = false;
};

enum class PassEnd {
    kCompleted,  // it reached its end
    kFailed,     // an answer missing, damaged or out of step, a save failed, the port lost
    kRefused,    // refused before anything was sent: the file would not be carried through,
                 // or a Data field of it cannot be sent
    kStopped,    // a refusal by the drive: stopped where it was, as the program always did
                 // (reconnect, then OPEN)
    kCancelled,  // the user disconnected
};

// Whether OPEN is offered again once a pass has ended this way: not after a stop, which
// wants a reconnect first, nor after a disconnect, which leaves no port to pass over.
constexpr bool OpenComesBack(PassEnd end) {
    return end != PassEnd::kStopped && end != PassEnd::kCancelled;
}

// A register whose drive value differs from the file's (a compare pass).
struct CompareEntry {
    uint16_t address = 0;
    std::string label;       // the catalogue's, code page 949 (the file's where it has none)
    std::string fileValue;   // the file's Data text
    std::string driveValue;  // the drive's value as a read pass writes it
    uint32_t line = 0;       // the file's line it was read for (the first is 0)
};

// A refusal by the drive: the register asked for and its exception code.
struct DriveException {
    uint16_t address = 0;
    uint8_t code = 0;
};

struct PassResult {
    PassKind kind = PassKind::kRead;
    PassEnd end = PassEnd::kCompleted;
    Reason reason;            // why it ended, for the front end to put into words
    LinkCounts counts;        // this pass's requests, answers, retries and damage
    std::string rangeReport;  // code page 949: one line per clamped value
    // Read, compare and the backup: the drive's values, as a read pass saves them.
    std::string driveValues;
    uint32_t compared = 0;
    std::vector<CompareEntry> differences;
    std::vector<VerifyMismatch> mismatches;
    std::string verifyReport;  // the mismatches, one "ADDR:..\tSENT:..\tREAD:.." line each
    bool backupWritten = false;
    std::optional<DriveException> exception;
    // Block reads were refused or not answered, and the pass went on one register a request.
    bool blocksRefused = false;
    // The same for block writes (function 16).
    bool blockWritesRefused = false;
    // A write that read first (changed-only, dry run): the registers of the file, and how many
    // of them it wrote (a dry run: would write). A dry run's `differences` are the registers
    // whose drive value differs from the value a write would send, and its range report the
    // lines it would clamp.
    uint32_t registersInFile = 0;
    uint32_t registersWritten = 0;
};

class IPassEvents {
  public:
    virtual ~IPassEvents() = default;
    // The first line naming a model has been reached (its request has not gone out yet).
    virtual void ModelDetected(DriveModel model) = 0;
    // The progress bar: a new range from 0 (with the position back at 0), then steps of
    // the registers each request covers.
    virtual void ProgressSetup(int32_t range) = 0;
    virtual void ProgressStep(int32_t registers) = 0;
    // A written value was clamped: its range report line (code page 949), sent with the
    // request that carries the clamped value. `first` for the first of the pass, which the
    // dialog's status box marks with "Check Error".
    virtual void RangeClamped(std::string_view reportLine, bool first) = 0;
    // The pass has ended; everything it did is in the result. Called from inside the link's
    // handling of an input: the pass must outlive this call.
    virtual void PassEnded(const PassResult& result) = 0;
};

}  // namespace torvane
