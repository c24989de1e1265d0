// The request sequencer: READ, WRITE and the one-line-per-call SendNextRequest, the ends
// of a pass, the answer time-out and the progress operations.
// Not for answers (response_handler.cpp) or the file (parameter_file.cpp).
#include "core/transfer_engine.h"

#include <algorithm>
#include <iterator>
#include <memory>

#include "core/modbus_frame.h"

namespace torvane {

std::string msg::CheckLineMessage(int32_t lineNumber) {
    return "파일의 " + std::to_string(lineNumber) + "번째 줄을 확인하세요!!";
}

std::string_view FileLabel(std::string_view line) {
    size_t comma = std::string_view::npos;
    for (int i = 0, from = 0; i < 3; ++i) {
        comma = line.find(',', static_cast<size_t>(from));
        if (comma == std::string_view::npos) return {};
        from = static_cast<int>(comma) + 1;
    }
    std::string_view label = line.substr(comma);
    if (!label.empty() && label.back() == '\r') label.remove_suffix(1);
    return label;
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
    if (firstAddressDigit == 'D') {
        m_bSmallModel = 1;
        m_bLargeModel = 0;
        m_nCatalogueSize = 81;
    } else if (firstAddressDigit == '1') {
        m_bLargeModel = 1;
        m_bSmallModel = 0;
        m_nCatalogueSize = 544;
    } else {
        return;
    }
    m_bModelKnown = 1;
    m_strModel.clear();
    SetupProgress(m_nCatalogueSize, 1);
    m_strModel += 'Q';
    m_strModel += 'X';
    m_strModel += m_bSmallModel == 1 ? '1' : '8';
    m_view.SetEditText(kIdModel, m_strModel);
    // Answers logged before the model was known stay in the log: dropping them would drop
    // their lines from the saved file.
    m_strCatalogue.clear();
    AppendCatalogue();
    FillLimitTables();
}

void CTransferEngine::OnReadButton() {
    m_nCatalogueLine = 0;
    m_strLog.clear();
    m_view.EnableControl(kIdWrite, false);
    m_view.EnableControl(kIdRead, false);
    m_view.EnableControl(kIdOpen, false);
    m_bRunning = 1;
    m_bRead = 1;
    m_bLastAddress = 0;
    m_bException = 0;
    m_outcome = PassOutcome::kRunning;
    if (const std::string refusal = PassRefusal(true); !refusal.empty()) {
        RefusePass(refusal);
        return;
    }
    SendNextRequest();
}

void CTransferEngine::OnWriteButton() {
    m_view.EnableControl(kIdRead, false);
    m_view.EnableControl(kIdWrite, false);
    m_view.EnableControl(kIdOpen, false);
    m_bRunning = 1;
    m_bWrite = 1;
    m_bException = 0;
    m_outcome = PassOutcome::kRunning;
    if (const std::string refusal = PassRefusal(false); !refusal.empty()) {
        RefusePass(refusal);
        return;
    }
    // A file with a bad line must not leave the drive half-written: every line the pass
    // would send is encoded first, and nothing is sent if one of them is refused.
    std::string_view failure;
    if (!PrecheckWritePass(failure)) {
        m_bRunning = 0;
        m_outcome = PassOutcome::kFailed;
        m_view.ShowMessage(failure);
        return;
    }
    SendNextRequest();
    m_strLog.clear();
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
    m_outcome = PassOutcome::kFailed;
    m_view.ShowMessage(message);
    m_view.EnableControl(kIdOpen, true);
    m_bLastAddress = 0;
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
        if (scratch->m_bModelKnown == 0 && (f.c[2] == 'D' || f.c[2] == '1')) {
            scratch->m_bSmallModel = f.c[2] == 'D';
            scratch->m_bLargeModel = f.c[2] == '1';
            scratch->m_bModelKnown = 1;
            torvane::FillLimitTables(*scratch);
        }
        if (HexPairToByte(f.c[0], f.c[1]) != 1) return true;  // where the pass will end
        const uint16_t address = static_cast<uint16_t>(HexPairToByte(f.c[2], f.c[3]) << 8 |
                                                       HexPairToByte(f.c[4], f.c[5]));
        const EncodedValue v = EncodeWriteValue(f, address, *scratch, RangeSink{});
        if (v.stop != EncodeStop::kNone) {
            failure = v.stop == EncodeStop::kNegative ? msg::kNegative : msg::kNumber;
            return false;
        }
    }
}

void CTransferEngine::SendNextRequest() {
    if (m_bRunning != 1) return;
    m_view.ExchangeData(true);
    const std::string_view line = m_fileCursor.Take(m_strFile, m_nFileLine++);
    const FieldChars f = ScanLineFields(line);

    if (m_bModelKnown == 0) DetectModel(f.c[2]);

    g_txLength = 0;
    g_txFrame[g_txLength++] = HexPairToByte(f.c[0], f.c[1]);
    const bool endsPass = g_txFrame[0] != 1 || m_bLastAddress == 1 || m_bException == 1;
    if (m_bRead == 1 || m_bWrite == 1) {
        g_txFrame[g_txLength++] = m_bRead == 1 ? 0x04 : 0x06;
        m_byReqAddrHi = HexPairToByte(f.c[2], f.c[3]);
        m_byReqAddrLo = HexPairToByte(f.c[4], f.c[5]);
        g_txFrame[g_txLength++] = m_byReqAddrHi;
        g_txFrame[g_txLength++] = m_byReqAddrLo;
        if (m_bRead == 1) {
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
        }
    } else {
        StopPass(msg::kNoPass);
        return;
    }
    const uint16_t crc = ModbusCrc16(g_txFrame, 6);
    g_txFrame[g_txLength++] = static_cast<uint8_t>(crc >> 8);
    g_txFrame[g_txLength++] = static_cast<uint8_t>(crc & 0xFF);

    if (endsPass) {
        if (m_bRead == 1)
            EndReadPass();
        else
            EndWritePass();
        return;
    }

    if (m_bRangeHit == 1 && m_bStatusPending == 1) {
        m_strStatus += msg::kCheckError;
        m_bStatusPending = 0;
        m_view.SetEditText(kIdStatus, m_strStatus);
    }
    m_nRxCount = 0;
    m_nExpectedLength = 0;
    m_expecting = true;
    m_requestLabel = FileLabel(line);
    m_port.DiscardInput();
    m_port.WriteCommBlock(g_txFrame, static_cast<uint32_t>(g_txLength));
    m_timer.StartAnswerTimer(m_nAnswerTimeoutMs);
    // The box shows the whole report after every request; it is only set again when the
    // report has changed, which spares a copy and a repaint per request.
    if (!m_rangeShown) {
        m_view.SetEditText(kIdRange, m_strRange);
        m_rangeShown = true;
    }
    StepProgress(1);
    m_bRunning = 0;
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
    m_outcome = completed ? PassOutcome::kCompleted : PassOutcome::kFailed;
    m_view.EnableControl(kIdOpen, true);
    ResetProgress();
    m_bLastAddress = 0;
    m_bSmallModel = 0;
    m_bLargeModel = 0;
}

void CTransferEngine::EndWritePass() {
    m_bRunning = 0;
    if (m_bException == 0) {
        m_view.ShowMessage(msg::kComplete);
        m_outcome = PassOutcome::kCompleted;
    } else {
        m_view.ShowMessage(msg::kException);
        m_outcome = PassOutcome::kFailed;
    }
    m_view.EnableControl(kIdOpen, true);
    ResetProgress();
    m_bLastAddress = 0;
}

// A refused line or a missing pass: nothing is sent, the buttons stay as they are.
void CTransferEngine::StopPass(std::string_view message) {
    m_bRunning = 0;
    m_outcome = PassOutcome::kFailed;
    m_view.ShowMessage(message);
}

// A bad, wrong or missing answer: nothing more is sent, nothing is saved, and OPEN comes
// back so the user can start again without reconnecting.
void CTransferEngine::FailPass(std::string_view message) {
    m_timer.StopAnswerTimer();
    m_expecting = false;
    m_bRunning = 0;
    m_nRxCount = 0;
    m_outcome = PassOutcome::kFailed;
    m_view.ShowMessage(message);
    m_view.EnableControl(kIdOpen, true);
    ResetProgress();
    m_bLastAddress = 0;
}

void CTransferEngine::OnAnswerTimeout() {
    if (!m_expecting) return;
    FailPass(msg::kNoAnswer);
}

void CTransferEngine::OnPortLost() {
    if (!m_expecting) return;
    FailPass(msg::kCheckPort);
}

void CTransferEngine::OnDisconnect() {
    // Whatever comes after a reconnect answers nothing of this pass.
    const bool wasRunning = m_outcome == PassOutcome::kRunning || m_expecting;
    m_timer.StopAnswerTimer();
    m_expecting = false;
    m_bRunning = 0;
    m_nRxCount = 0;
    m_bLastAddress = 0;
    if (!wasRunning) return;
    m_outcome = PassOutcome::kFailed;
    ResetProgress();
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
