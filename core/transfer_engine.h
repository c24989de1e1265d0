// The transfer engine: OPEN, READ, WRITE, the request sequencer and the answer handler,
// over the transfer state. The Win32 dialog, the command line and the tests all drive
// this one class through its ports (transfer_ports.h).
// Not thread-safe: its owner runs one operation at a time, the dialog on its window thread,
// the command line under one lock on whichever thread has the event (cli/engine_loop.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/transfer_ports.h"
#include "core/transfer_state.h"
#include "core/write_encoding.h"

namespace torvane {

constexpr uint32_t kDefaultAnswerTimeoutMs = 1000;
// After a damaged answer, how long the line is left to fall quiet before the request is
// sent again (at most the answer time-out): long enough for the rest of a broken frame,
// even from a USB adapter that hands bytes over in batches.
constexpr uint32_t kDamagedQuietMs = 50;

// The line of `text` that starts at `offset` (lines split at LF; a CR stays in the line),
// moving offset past it. Past the last line it returns an empty line.
std::string_view NextLine(std::string_view text, size_t& offset);

// A file line's label: from the comma that ends its Data field to the end of the line,
// without a final CR. Empty when the line has fewer than three commas.
std::string_view FileLabel(std::string_view line);
// A file line's Data text: what follows the third ':' up to the next ',' or the end of the
// line, without a final CR.
std::string_view FileDataText(std::string_view line);

// Where the next line of a text starts, so that taking lines one after another never
// rescans the text from its start. A caller whose line number went anywhere but one
// line on (back to 0 for a new pass) is walked there from the start.
struct LineCursor {
    int32_t line = 0;
    size_t offset = 0;
    // Line `number` of text; the caller then counts its own line number on by one.
    std::string_view Take(std::string_view text, int32_t number);
};

// How the last pass ended, for front ends that need an exit status.
enum class PassOutcome {
    kNone,       // no pass since the last OPEN
    kRunning,    // under way: awaiting an answer, or a quiet line before the next request
    kCompleted,  // it reached its end ("전송이 완료 되었습니다.", or a compare's result)
    kFailed,     // stopped, refused or ended by a failure; its message was shown
};

// Which button started the last pass.
enum class PassKind { kNone, kRead, kWrite, kCompare };

// Each pass counts what went over the line, retries and verification included.
struct PassCounts {
    uint32_t requests = 0;  // frames sent
    uint32_t answers = 0;   // complete answers that passed every check (refusals too)
    uint32_t retries = 0;   // frames sent again after a missing or damaged answer
    uint32_t damaged = 0;   // answers refused for their CRC, unit, function, length or echo
};

// A register whose drive value differs from the file's (a compare pass).
struct CompareEntry {
    uint16_t address = 0;
    std::string label;       // the catalogue's, code page 949 (the file's where it has none)
    std::string fileValue;   // the file's Data text
    std::string driveValue;  // the drive's value as a read pass writes it
};

// A register that did not read back what was written (verify after write).
struct VerifyMismatch {
    uint16_t address = 0;
    uint16_t sent = 0;
    uint16_t read = 0;
};

class CTransferEngine : public TransferState {
  public:
    CTransferEngine(ITransferView& view, IFramePort& port, IAnswerTimer& timer, IFileStore& files);
    virtual ~CTransferEngine() = default;
    CTransferEngine(const CTransferEngine&) = delete;
    CTransferEngine& operator=(const CTransferEngine&) = delete;

    // Parameter file.
    void OnOpenButton();
    void ParseDataColumn();
    bool SaveTransferLog();

    // Passes.
    void OnReadButton();
    void OnWriteButton();
    // Reads the register of every line, as a read pass does, and saves nothing: the
    // registers whose drive value differs from the file's are in CompareResult(), and the
    // drive's values, as a read pass would save them, stay in m_strLog.
    void OnCompareButton();
    void SendNextRequest();
    void SetupProgress(int32_t range, int32_t step);
    void StepProgress(int32_t n);
    void ResetProgress();

    // Answers: one received chunk.
    int OnCommRxChar(const uint8_t* chunk, size_t count);
    // The answer timer expired (an answer's time-out, or the end of a quiet wait).
    void OnAnswerTimeout();
    // The port went away (adapter unplugged) while an answer was awaited.
    void OnPortLost();
    // The user disconnected: a pass under way ends where it is, silently, awaiting nothing.
    void OnDisconnect();

    // Catalogue and limits of the flagged model.
    void AppendCatalogue();
    void FillLimitTables();

    PassOutcome Outcome() const { return m_outcome; }
    PassKind LastPassKind() const { return m_passKind; }
    // A request is outstanding and its answer not yet complete.
    bool AwaitingAnswer() const { return m_expecting; }
    // The pass still needs the timer or the line: an answer, or a quiet wait before the
    // next request (after a retried one). Front ends wait while this holds.
    bool Busy() const { return m_expecting || m_quietWait != QuietWait::kNone; }

    // Settings; the defaults are the program's original behaviour.
    void SetAnswerTimeout(uint32_t milliseconds) { m_nAnswerTimeoutMs = milliseconds; }
    uint32_t AnswerTimeout() const { return m_nAnswerTimeoutMs; }
    // The unit the requests go to and the answers must come from (1 to 247). The file's
    // ID column stays 01 whatever it is.
    void SetUnit(uint8_t unit) { m_unit = unit; }
    uint8_t Unit() const { return m_unit; }
    // How often a request whose answer is missing or damaged is sent again (0 to 5).
    void SetRetries(int retries) { m_retries = retries; }
    int Retries() const { return m_retries; }
    // Read every register back after a write pass and compare it with what was sent.
    void SetVerifyAfterWrite(bool verify) { m_verify = verify; }
    bool VerifyAfterWrite() const { return m_verify; }
    // Before the first write request, save the drive's values of the file's registers to
    // this file (UTF-8 path); empty for none. It may not be the opened file.
    void SetBackupBeforeWrite(std::string utf8Path) { m_backupPath = std::move(utf8Path); }
    const std::string& BackupBeforeWrite() const { return m_backupPath; }
    // True once this write pass has saved its backup.
    bool BackupWritten() const { return m_backupWritten; }

    // What the last pass left.
    const PassCounts& Counts() const { return m_counts; }
    const std::vector<CompareEntry>& CompareResult() const { return m_compare; }
    uint32_t ComparedRegisters() const { return m_compared; }
    const std::vector<VerifyMismatch>& VerifyMismatches() const { return m_mismatches; }
    // One line per mismatch, "ADDR:1103\tSENT:0999\tREAD:0895" and CR LF, the values
    // written as a read pass writes them.
    std::string VerifyReport() const;

  protected:
    ITransferView& m_view;

  private:
    // What the requests of a pass are doing now. A write pass may read first (backup) and
    // after (verify); a compare pass reads like a read pass and saves nothing.
    enum class Phase { kRead, kWrite, kCompare, kBackup, kVerify };
    // Why the timer runs while no answer is awaited.
    enum class QuietWait {
        kNone,
        kBeforeResend,  // after a damaged answer: let its rest go by, then send again
        kBeforeNext,    // after a retried request: an answer may still be owed for it
    };
    struct Written {
        uint16_t address;
        uint16_t value;
    };

    bool Reading() const { return m_phase != Phase::kWrite; }
    void StartPass(PassKind kind, Phase phase);
    // READ and compare: the buttons, the flags of a read pass, and its first request.
    void StartReadingPass(PassKind kind, Phase phase);
    // The pass's outcome; an end (completed or failed) tells the view.
    void SetOutcome(PassOutcome outcome);
    void DetectModel(uint8_t firstAddressDigit);
    // Why a pass over the opened file would not reach its last parameter line, or nothing
    // to say (empty) when it would.
    std::string PassRefusal(bool read) const;
    void RefusePass(std::string_view message);
    bool PrecheckWritePass(std::string_view& failure);
    void AppendRequestCrc();
    void SendFrame();
    void SendVerifyRead();
    void EndOfLines();
    void EndReadPass();
    void EndComparePass();
    void EndBackup();
    void EndWritePass();
    void EndVerify();
    void CompletePass();
    void StopPass(std::string_view message);
    void FailPass(std::string_view message);
    void Damaged(std::string_view message);
    void Resend();
    void Transmit();
    void ContinuePass(bool lastRegisterAnswered);
    void HandleCompleteAnswer(int length);
    void RenderReadAnswer();
    void RenderWriteEcho();
    void AppendValueText(std::string& out, uint16_t address, uint8_t hi, uint8_t lo) const;

    IFramePort& m_port;
    IAnswerTimer& m_timer;
    IFileStore& m_files;

    uint32_t m_nAnswerTimeoutMs = kDefaultAnswerTimeoutMs;
    uint8_t m_unit = 1;
    int m_retries = 0;
    bool m_verify = false;
    std::string m_backupPath;

    PassOutcome m_outcome = PassOutcome::kNone;
    PassKind m_passKind = PassKind::kNone;
    Phase m_phase = Phase::kRead;
    bool m_expecting = false;   // a request is outstanding and its answer not yet complete
    int m_nExpectedLength = 0;  // length of the answer being assembled, once its function is known
    bool m_rangeShown = false;  // edit 1027 shows m_strRange as it is now
    int m_attempt = 0;          // times the outstanding request has been sent
    bool m_retried = false;     // the request just answered was sent more than once
    QuietWait m_quietWait = QuietWait::kNone;
    bool m_lastAfterQuiet = false;  // the answer before the quiet wait was register 0x1C29's
    bool m_backupWritten = false;

    PassCounts m_counts;
    std::vector<CompareEntry> m_compare;
    uint32_t m_compared = 0;
    std::vector<Written> m_written;  // what a write pass sent, in order, for the read-back
    size_t m_verifyNext = 0;         // the next register of m_written to read back
    std::vector<VerifyMismatch> m_mismatches;

    LineCursor m_fileCursor;  // over m_strFile, following m_nFileLine; reset by OPEN
    // The label and Data text of the line whose request is outstanding, as the opened file
    // has them (label: from the comma after the Data field, without a CR). Views into
    // m_strFile, which no pass changes.
    std::string_view m_requestLabel;
    std::string_view m_requestData;
};

}  // namespace torvane
