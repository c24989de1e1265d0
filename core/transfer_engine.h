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

#include "core/transfer_ports.h"
#include "core/transfer_state.h"
#include "core/write_encoding.h"

namespace torvane {

constexpr uint32_t kDefaultAnswerTimeoutMs = 1000;

// The line of `text` that starts at `offset` (lines split at LF; a CR stays in the line),
// moving offset past it. Past the last line it returns an empty line.
std::string_view NextLine(std::string_view text, size_t& offset);

// A file line's label: from the comma that ends its Data field to the end of the line,
// without a final CR. Empty when the line has fewer than three commas.
std::string_view FileLabel(std::string_view line);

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
    kRunning,    // waiting for an answer
    kCompleted,  // "전송이 완료 되었습니다." was shown
    kFailed,     // stopped or ended by a failure; its message was shown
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
    void SendNextRequest();
    void SetupProgress(int32_t range, int32_t step);
    void StepProgress(int32_t n);
    void ResetProgress();

    // Answers: one received chunk.
    int OnCommRxChar(const uint8_t* chunk, size_t count);
    // The answer timer expired.
    void OnAnswerTimeout();
    // The port went away (adapter unplugged) while an answer was awaited.
    void OnPortLost();
    // The user disconnected: a pass under way ends where it is, silently, awaiting nothing.
    void OnDisconnect();

    // Catalogue and limits of the flagged model.
    void AppendCatalogue();
    void FillLimitTables();

    PassOutcome Outcome() const { return m_outcome; }
    bool AwaitingAnswer() const { return m_expecting; }
    void SetAnswerTimeout(uint32_t milliseconds) { m_nAnswerTimeoutMs = milliseconds; }
    uint32_t AnswerTimeout() const { return m_nAnswerTimeoutMs; }

  protected:
    ITransferView& m_view;

  private:
    void DetectModel(uint8_t firstAddressDigit);
    // Why a pass over the opened file would not reach its last parameter line, or nothing
    // to say (empty) when it would.
    std::string PassRefusal(bool read) const;
    void RefusePass(std::string_view message);
    bool PrecheckWritePass(std::string_view& failure);
    void EndReadPass();
    void EndWritePass();
    void StopPass(std::string_view message);
    void FailPass(std::string_view message);
    void HandleCompleteAnswer(int length);
    void RenderReadAnswer();
    void RenderWriteEcho();
    void AppendValueText(uint16_t address, uint8_t hi, uint8_t lo);

    IFramePort& m_port;
    IAnswerTimer& m_timer;
    IFileStore& m_files;

    uint32_t m_nAnswerTimeoutMs = kDefaultAnswerTimeoutMs;
    PassOutcome m_outcome = PassOutcome::kNone;
    bool m_expecting = false;   // a request is outstanding and its answer not yet complete
    int m_nExpectedLength = 0;  // length of the answer being assembled, once its function is known
    bool m_rangeShown = false;  // edit 1027 shows m_strRange as it is now

    LineCursor m_fileCursor;  // over m_strFile, following m_nFileLine; reset by OPEN
    // The label of the line whose request is outstanding, as the opened file has it (from
    // the comma after its Data field, without a CR): a read answer for a register the
    // catalogue does not know keeps it. A view into m_strFile, which no pass changes.
    std::string_view m_requestLabel;
};

}  // namespace torvane
