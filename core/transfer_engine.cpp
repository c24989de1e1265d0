// The request sequencer: READ, WRITE and the one-line-per-call SendNextRequest, the ends
// of a pass, the answer time-out and the progress operations.
// Not for answers (response_handler.cpp) or the file (parameter_file.cpp).
#include "core/transfer_engine.h"

#include <algorithm>
#include <iterator>
#include <memory>

#include "core/modbus_frame.h"
#include "core/parameter_file.h"

namespace torvane {

std::string msg::CheckLineMessage(int32_t lineNumber) {
    return "파일의 " + std::to_string(lineNumber) + "번째 줄을 확인하세요!!";
}

std::string msg::VerifyFailedMessage(int32_t count) {
    return "쓰기 후 확인에서 " + std::to_string(count) + "개의 값이 다릅니다!!";
}

namespace {

// Where the third `wanted` of a line stands: the comma that opens a label, the colon that
// opens the Data field. npos when the line has fewer.
size_t ThirdOf(std::string_view line, char wanted) {
    size_t at = std::string_view::npos;
    for (int i = 0; i < 3; ++i) {
        at = line.find(wanted, at == std::string_view::npos ? 0 : at + 1);
        if (at == std::string_view::npos) break;
    }
    return at;
}

std::string_view WithoutCr(std::string_view text) {
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    return text;
}

}  // namespace

std::string_view FileLabel(std::string_view line) {
    const size_t comma = ThirdOf(line, ',');
    return comma == std::string_view::npos ? std::string_view{} : WithoutCr(line.substr(comma));
}

std::string_view FileDataText(std::string_view line) {
    const size_t colon = ThirdOf(line, ':');
    if (colon == std::string_view::npos) return {};
    const std::string_view data = line.substr(colon + 1);
    return WithoutCr(data.substr(0, data.find(',')));
}

std::string_view NextLine(std::string_view text, size_t& offset) {
    if (offset > text.size()) return {};
    const size_t lf = text.find('\n', offset);
    const size_t end = lf == std::string_view::npos ? text.size() : lf;
    const std::string_view line = text.substr(offset, end - offset);
    offset = lf == std::string_view::npos ? text.size() + 1 : lf + 1;
    return line;
}

CTransferEngine::CTransferEngine(ITransferView& view, IFramePort& port, IAnswerTimer& timer,
                                 IFileStore& files)
    : m_view(view), m_port(port), m_timer(timer), m_files(files) {}

void CTransferEngine::AppendCatalogue() { torvane::AppendCatalogue(*this); }

void CTransferEngine::FillLimitTables() { torvane::FillLimitTables(*this); }

std::string_view LineCursor::Take(std::string_view text, int32_t number) {
    if (line != number) {
        line = 0;
        offset = 0;
        while (line < number) {
            NextLine(text, offset);
            ++line;
        }
    }
    ++line;
    return NextLine(text, offset);
}

void CTransferEngine::DetectModel(uint8_t firstAddressDigit) {
    const std::optional<DriveModel> model = ModelOfAddressDigit(firstAddressDigit);
    if (!model) return;
    const ModelFacts& facts = FactsOf(*model);
    m_bSmallModel = *model == DriveModel::kSmall;
    m_bLargeModel = *model == DriveModel::kLarge;
    m_nCatalogueSize = facts.progressRange;
    m_bModelKnown = 1;
    SetupProgress(m_nCatalogueSize, 1);
    m_strModel = facts.label;
    m_view.SetEditText(kIdModel, m_strModel);
    // Answers logged before the model was known stay in the log: dropping them would drop
    // their lines from the saved file.
    m_strCatalogue.clear();
    AppendCatalogue();
    FillLimitTables();
}

void CTransferEngine::StartPass(PassKind kind, Phase phase) {
    m_passKind = kind;
    m_phase = phase;
    m_outcome = PassOutcome::kRunning;
    m_counts = {};
    m_compare.clear();
    m_compared = 0;
    m_written.clear();
    m_verifyNext = 0;
    m_mismatches.clear();
    m_attempt = 0;
    m_retried = false;
    m_quietWait = QuietWait::kNone;
    m_backupWritten = false;
}

void CTransferEngine::OnReadButton() { StartReadingPass(PassKind::kRead, Phase::kRead); }

// A compare is a read pass in all but its end: the same requests, log and labels, nothing
// saved.
void CTransferEngine::OnCompareButton() { StartReadingPass(PassKind::kCompare, Phase::kCompare); }

void CTransferEngine::StartReadingPass(PassKind kind, Phase phase) {
    m_nCatalogueLine = 0;
    m_strLog.clear();
    m_view.EnableControl(kIdWrite, false);
    m_view.EnableControl(kIdRead, false);
    m_view.EnableControl(kIdOpen, false);
    m_bRunning = 1;
    m_bRead = 1;
    m_bLastAddress = 0;
    m_bException = 0;
    StartPass(kind, phase);
    if (const std::string refusal = PassRefusal(true); !refusal.empty()) {
        RefusePass(refusal);
        return;
    }
    SendNextRequest();
}

namespace {

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return AsciiLower(x) == AsciiLower(y);
           });
}

}  // namespace

void CTransferEngine::OnWriteButton() {
    m_view.EnableControl(kIdRead, false);
    m_view.EnableControl(kIdWrite, false);
    m_view.EnableControl(kIdOpen, false);
    m_bRunning = 1;
    m_bWrite = 1;
    m_bException = 0;
    const bool backup = !m_backupPath.empty();
    StartPass(PassKind::kWrite, backup ? Phase::kBackup : Phase::kWrite);
    if (const std::string refusal = PassRefusal(false); !refusal.empty()) {
        RefusePass(refusal);
        return;
    }
    // The backup is the drive's values before the write: saved over the opened file, it
    // would replace what is about to be written with what is about to be lost.
    if (backup && (SameName(m_backupPath, m_strFilePath) ||
                   SameName(m_backupPath, TransferLogFileName(m_strFilePath)))) {
        RefusePass(msg::kBackupIsOpenedFile);
        return;
    }
    // A file with a bad line must not leave the drive half-written: every line the pass
    // would send is encoded first, and nothing is sent if one of them is refused.
    std::string_view failure;
    if (!PrecheckWritePass(failure)) {
        m_bRunning = 0;
        SetOutcome(PassOutcome::kFailed);
        m_view.ShowMessage(failure);
        return;
    }
    SendNextRequest();
    if (!backup) m_strLog.clear();
}

void CTransferEngine::SetOutcome(PassOutcome outcome) {
    m_outcome = outcome;
    if (outcome == PassOutcome::kCompleted || outcome == PassOutcome::kFailed) m_view.PassEnded();
}

std::string CTransferEngine::PassRefusal(bool read) const {
    // The lines the pass will take, with its own rules for where it ends: the first line
    // whose unit id is not 01 (a blank line, the end of the file, a header row, another
    // unit), or, reading, the second line after register 0x1C29.
    size_t offset = 0;
    int32_t line = 0;
    int32_t sent = 0;
    bool afterLast = false;  // the line just taken followed register 0x1C29
    bool endsHere = false;   // the pass ends at this line by the 0x1C29 rule
    FieldChars f;
    for (;; ++line) {
        f = ScanLineFields(NextLine(m_strFile, offset));
        if (UnitOf(f) != 1 || endsHere) break;
        // A request built from an address that is not four hexadecimal digits would go to
        // some other register.
        if (!IsParameterLine(f)) return msg::CheckLineMessage(line + 1);
        ++sent;
        if (afterLast) endsHere = true;
        if (read && AddressOf(f) == kLastLargeAddress) afterLast = true;
    }
    // Past 0x1C29 a read pass ends by design, whatever follows.
    if (endsHere) return {};
    // Otherwise no parameter line may come at or after the line the pass ends at: a blank
    // line or a header row in the middle, or a line for another unit, would cut it short.
    bool anyLeft = IsParameterLine(f);
    while (!anyLeft && offset <= m_strFile.size())
        anyLeft = IsParameterLine(ScanLineFields(NextLine(m_strFile, offset)));
    if (anyLeft) return msg::CheckLineMessage(line + 1);
    if (sent == 0) return std::string(msg::kNoParameterLine);
    return {};
}

// Refused before anything was sent: the file is as it was, OPEN comes back for another.
void CTransferEngine::RefusePass(std::string_view message) {
    m_bRunning = 0;
    m_view.ShowMessage(message);
    m_view.EnableControl(kIdOpen, true);
    m_bLastAddress = 0;
    SetOutcome(PassOutcome::kFailed);
}

bool CTransferEngine::PrecheckWritePass(std::string_view& failure) {
    // The same scan, detection and limit fill as the pass, on a scratch copy of the
    // limits, with the range report and status left alone.
    auto scratch = std::make_unique<TransferState>();
    std::copy(std::begin(m_nData), std::end(m_nData), std::begin(scratch->m_nData));
    std::copy(std::begin(m_nLineAddress), std::end(m_nLineAddress),
              std::begin(scratch->m_nLineAddress));
    std::copy(std::begin(m_nLargeMin), std::end(m_nLargeMin), std::begin(scratch->m_nLargeMin));
    std::copy(std::begin(m_nLargeMax), std::end(m_nLargeMax), std::begin(scratch->m_nLargeMax));
    std::copy(std::begin(m_nSmallMin), std::end(m_nSmallMin), std::begin(scratch->m_nSmallMin));
    std::copy(std::begin(m_nSmallMax), std::end(m_nSmallMax), std::begin(scratch->m_nSmallMax));
    scratch->m_bLargeModel = m_bLargeModel;
    scratch->m_bSmallModel = m_bSmallModel;
    scratch->m_bModelKnown = m_bModelKnown;

    size_t offset = 0;
    for (int32_t line = 0; line < m_nFileLine; ++line) NextLine(m_strFile, offset);
    while (true) {
        const FieldChars f = ScanLineFields(NextLine(m_strFile, offset));
        const std::optional<DriveModel> model = ModelOfAddressDigit(f.c[2]);
        if (scratch->m_bModelKnown == 0 && model) {
            scratch->m_bSmallModel = *model == DriveModel::kSmall;
            scratch->m_bLargeModel = *model == DriveModel::kLarge;
            scratch->m_bModelKnown = 1;
            torvane::FillLimitTables(*scratch);
        }
        if (UnitOf(f) != 1) return true;  // where the pass will end
        const EncodedValue v = EncodeWriteValue(f, AddressOf(f), *scratch, RangeSink{});
        if (v.stop != EncodeStop::kNone) {
            failure = v.stop == EncodeStop::kNegative ? msg::kNegative : msg::kNumber;
            return false;
        }
    }
}

void CTransferEngine::SendNextRequest() {
    if (m_bRunning != 1) return;
    if (m_phase == Phase::kVerify) {
        SendVerifyRead();
        return;
    }
    m_view.ExchangeData(true);
    const std::string_view line = m_fileCursor.Take(m_strFile, m_nFileLine++);
    const FieldChars f = ScanLineFields(line);

    if (m_bModelKnown == 0) DetectModel(f.c[2]);

    g_txLength = 0;
    g_txFrame[g_txLength++] = UnitOf(f);
    const bool endsPass = g_txFrame[0] != 1 || m_bLastAddress == 1 || m_bException == 1;
    // The file's ID column says 01; the request goes to the unit the link is set to.
    g_txFrame[0] = m_unit;
    if (m_bRead == 1 || m_bWrite == 1) {
        g_txFrame[g_txLength++] = Reading() ? 0x04 : 0x06;
        m_byReqAddrHi = HexPairToByte(f.c[2], f.c[3]);
        m_byReqAddrLo = HexPairToByte(f.c[4], f.c[5]);
        g_txFrame[g_txLength++] = m_byReqAddrHi;
        g_txFrame[g_txLength++] = m_byReqAddrLo;
        if (Reading()) {
            g_txFrame[g_txLength++] = 0x00;
            g_txFrame[g_txLength++] = 0x01;
        } else if (!endsPass) {
            // A line that ends the pass is never sent, so its Data field is not encoded:
            // it must neither be refused nor add a line to the range report.
            const uint16_t address = static_cast<uint16_t>(m_byReqAddrHi << 8 | m_byReqAddrLo);
            const size_t reported = m_strRange.size();
            const EncodedValue v =
                EncodeWriteValue(f, address, *this, RangeSink{&m_strRange, &m_bRangeHit});
            if (m_strRange.size() != reported) m_rangeShown = false;
            if (v.stop != EncodeStop::kNone) {
                StopPass(v.stop == EncodeStop::kNegative ? msg::kNegative : msg::kNumber);
                return;
            }
            g_txFrame[g_txLength++] = static_cast<uint8_t>((v.value >> 8) & 0xFF);
            g_txFrame[g_txLength++] = static_cast<uint8_t>(v.value & 0xFF);
            if (m_verify) m_written.push_back({address, static_cast<uint16_t>(v.value & 0xFFFF)});
        }
    } else {
        StopPass(msg::kNoPass);
        return;
    }
    AppendRequestCrc();

    if (endsPass) {
        EndOfLines();
        return;
    }

    if (m_bRangeHit == 1 && m_bStatusPending == 1) {
        m_strStatus += msg::kCheckError;
        m_bStatusPending = 0;
        m_view.SetEditText(kIdStatus, m_strStatus);
    }
    m_requestLabel = FileLabel(line);
    m_requestData = FileDataText(line);
    SendFrame();
    // The box shows the whole report after every request; it is only set again when the
    // report has changed, which spares a copy and a repaint per request.
    if (!m_rangeShown) {
        m_view.SetEditText(kIdRange, m_strRange);
        m_rangeShown = true;
    }
    StepProgress(1);
    m_bRunning = 0;
}

// Bytes 6-7 of the request in g_txFrame: the CRC of bytes 0-5, its high byte first.
void CTransferEngine::AppendRequestCrc() {
    const uint16_t crc = ModbusCrc16(g_txFrame, 6);
    g_txFrame[g_txLength++] = static_cast<uint8_t>(crc >> 8);
    g_txFrame[g_txLength++] = static_cast<uint8_t>(crc & 0xFF);
}

// The request in g_txFrame goes out for the first time.
void CTransferEngine::SendFrame() {
    m_attempt = 1;
    m_retried = false;
    Transmit();
}

// The same request again, after its answer was missing or damaged.
void CTransferEngine::Resend() {
    ++m_attempt;
    m_retried = true;
    ++m_counts.retries;
    Transmit();
}

// Whatever arrived before the request is thrown away, so nothing but its own answer can be
// taken for it; then it goes out and the answer timer starts.
void CTransferEngine::Transmit() {
    m_nRxCount = 0;
    m_nExpectedLength = 0;
    m_expecting = true;
    m_port.DiscardInput();
    m_port.WriteCommBlock(g_txFrame, static_cast<uint32_t>(g_txLength));
    ++m_counts.requests;
    m_timer.StartAnswerTimer(m_nAnswerTimeoutMs);
}

// The read-back after a write pass: the registers it wrote, in the order it wrote them.
void CTransferEngine::SendVerifyRead() {
    if (m_verifyNext >= m_written.size()) {
        EndVerify();
        return;
    }
    const uint16_t address = m_written[m_verifyNext].address;
    m_byReqAddrHi = static_cast<uint8_t>(address >> 8);
    m_byReqAddrLo = static_cast<uint8_t>(address & 0xFF);
    g_txLength = 0;
    g_txFrame[g_txLength++] = m_unit;
    g_txFrame[g_txLength++] = 0x04;
    g_txFrame[g_txLength++] = m_byReqAddrHi;
    g_txFrame[g_txLength++] = m_byReqAddrLo;
    g_txFrame[g_txLength++] = 0x00;
    g_txFrame[g_txLength++] = 0x01;
    AppendRequestCrc();
    m_requestLabel = {};
    m_requestData = {};
    SendFrame();
    StepProgress(1);
    m_bRunning = 0;
}

// Goes on after a good answer: with the next request, or, when this one had to be sent
// again, first with a quiet wait of one answer time-out. The drive may still owe an answer
// to one of its tries, and taken for the next request's it would be a wrong value.
void CTransferEngine::ContinuePass(bool lastRegisterAnswered) {
    if (m_retried) {
        m_quietWait = QuietWait::kBeforeNext;
        m_lastAfterQuiet = lastRegisterAnswered;
        m_timer.StartAnswerTimer(m_nAnswerTimeoutMs);
        return;
    }
    m_bRunning = 1;
    SendNextRequest();
    // Set after the call: the line after 0x1C29 has already been requested, and the pass
    // ends at the sequencer's next turn.
    if (lastRegisterAnswered) m_bLastAddress = 1;
}

void CTransferEngine::EndOfLines() {
    switch (m_phase) {
        case Phase::kRead:
            EndReadPass();
            break;
        case Phase::kCompare:
            EndComparePass();
            break;
        case Phase::kBackup:
            EndBackup();
            break;
        case Phase::kWrite:
            EndWritePass();
            break;
        case Phase::kVerify:
            EndVerify();
            break;
    }
}

void CTransferEngine::EndReadPass() {
    m_bRunning = 0;
    bool completed = false;
    if (m_bException == 0) {
        // A pass that ended before its first answer has nothing to save: the opened file
        // (which may not be a parameter file at all) stays as it is.
        if (m_strLog.empty() || SaveTransferLog()) {
            m_strLog.clear();
            m_strFilePath.clear();
            m_view.ShowMessage(msg::kComplete);
            completed = true;
        } else {
            m_view.ShowMessage(msg::kSaveFailed);
        }
    } else {
        m_view.ShowMessage(msg::kException);
    }
    m_view.EnableControl(kIdOpen, true);
    ResetProgress();
    m_bLastAddress = 0;
    m_bSmallModel = 0;
    m_bLargeModel = 0;
    SetOutcome(completed ? PassOutcome::kCompleted : PassOutcome::kFailed);
}

void CTransferEngine::EndComparePass() {
    if (m_bException == 1) {
        FailPass(msg::kException);
        return;
    }
    m_bRunning = 0;
    m_view.EnableControl(kIdOpen, true);
    ResetProgress();
    m_bLastAddress = 0;
    SetOutcome(PassOutcome::kCompleted);
}

// The drive's values are read: saved, the write begins from the file's first line.
void CTransferEngine::EndBackup() {
    m_bRunning = 0;
    if (m_bException == 1) {
        FailPass(msg::kException);
        return;
    }
    if (!m_files.SaveReplacing(m_backupPath, m_strLog)) {
        FailPass(msg::kBackupFailed);
        return;
    }
    m_backupWritten = true;
    m_strLog.clear();
    m_phase = Phase::kWrite;
    m_nFileLine = 0;
    m_nProgressPos = 0;
    SetupProgress(m_nProgressRange, 1);
    m_bRunning = 1;
    SendNextRequest();
}

void CTransferEngine::EndWritePass() {
    m_bRunning = 0;
    if (m_bException == 1) {
        FailPass(msg::kException);
        return;
    }
    if (m_verify && !m_written.empty()) {
        m_phase = Phase::kVerify;
        m_verifyNext = 0;
        m_nProgressPos = 0;
        SetupProgress(static_cast<int32_t>(m_written.size()), 1);
        m_bRunning = 1;
        SendNextRequest();
        return;
    }
    CompletePass();
}

void CTransferEngine::EndVerify() {
    m_bRunning = 0;
    if (!m_mismatches.empty()) {
        // The range report box lists them below the range report, for the user to see
        // while the message is up.
        m_view.SetEditText(kIdRange, m_strRange + VerifyReport());
        m_rangeShown = false;
        FailPass(msg::VerifyFailedMessage(static_cast<int32_t>(m_mismatches.size())));
        return;
    }
    CompletePass();
}

void CTransferEngine::CompletePass() {
    m_bRunning = 0;
    m_view.ShowMessage(msg::kComplete);
    m_view.EnableControl(kIdOpen, true);
    ResetProgress();
    m_bLastAddress = 0;
    SetOutcome(PassOutcome::kCompleted);
}

// A refused line or a missing pass: nothing is sent, the buttons stay as they are.
void CTransferEngine::StopPass(std::string_view message) {
    m_bRunning = 0;
    m_view.ShowMessage(message);
    SetOutcome(PassOutcome::kFailed);
}

// A bad, wrong or missing answer: nothing more is sent, nothing is saved, and OPEN comes
// back so the user can start again without reconnecting.
void CTransferEngine::FailPass(std::string_view message) {
    m_timer.StopAnswerTimer();
    m_expecting = false;
    m_quietWait = QuietWait::kNone;
    m_bRunning = 0;
    m_nRxCount = 0;
    m_view.ShowMessage(message);
    m_view.EnableControl(kIdOpen, true);
    ResetProgress();
    m_bLastAddress = 0;
    SetOutcome(PassOutcome::kFailed);
}

// An answer that came damaged. With tries left, the line is given a moment to fall quiet
// (the rest of a broken frame may still be on its way) and the request goes again.
void CTransferEngine::Damaged(std::string_view message) {
    ++m_counts.damaged;
    m_expecting = false;
    m_nRxCount = 0;
    if (m_attempt > m_retries) {
        FailPass(message);
        return;
    }
    m_quietWait = QuietWait::kBeforeResend;
    m_timer.StartAnswerTimer(std::min(m_nAnswerTimeoutMs, kDamagedQuietMs));
}

void CTransferEngine::OnAnswerTimeout() {
    if (m_quietWait != QuietWait::kNone) {
        const QuietWait wait = m_quietWait;
        m_quietWait = QuietWait::kNone;
        if (wait == QuietWait::kBeforeResend) {
            Resend();
        } else {
            m_retried = false;
            ContinuePass(m_lastAfterQuiet);
        }
        return;
    }
    if (!m_expecting) return;
    if (m_attempt <= m_retries) {
        Resend();
        return;
    }
    FailPass(msg::kNoAnswer);
}

void CTransferEngine::OnPortLost() {
    if (!Busy()) return;
    FailPass(msg::kCheckPort);
}

void CTransferEngine::OnDisconnect() {
    // Whatever comes after a reconnect answers nothing of this pass.
    const bool wasRunning = m_outcome == PassOutcome::kRunning || Busy();
    m_timer.StopAnswerTimer();
    m_expecting = false;
    m_quietWait = QuietWait::kNone;
    m_bRunning = 0;
    m_nRxCount = 0;
    m_bLastAddress = 0;
    if (!wasRunning) return;
    ResetProgress();
    SetOutcome(PassOutcome::kFailed);
}

void CTransferEngine::SetupProgress(int32_t range, int32_t step) {
    m_nProgressRange = range;
    m_view.ProgressSetStep(step);
    m_view.ProgressSetPos(0);
    m_view.ProgressSetDrawText(true);
    m_view.ProgressSetRange(0, range);
}

void CTransferEngine::StepProgress(int32_t n) {
    if (m_nProgressPos > m_nProgressRange) return;
    m_nProgressPos += n;
    m_view.ProgressStepIt();
}

void CTransferEngine::ResetProgress() {
    m_view.ProgressSetPos(0);
    m_view.ProgressSetDrawText(false);
    m_nProgressPos = 0;
}

}  // namespace torvane
