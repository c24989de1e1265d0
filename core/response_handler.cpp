// The drive's answers: chunks are assembled into one frame by its expected length, the
// frame is checked (CRC, unit, function, echo), rendered as one log line and the next
// request is sent. Not for building requests (transfer_engine.cpp).
#include <cstring>

#include "catalogue/catalogue.h"
#include "core/modbus_frame.h"
#include "core/transfer_engine.h"

namespace torvane {

namespace {

constexpr int kReadAnswerLength = 7;
constexpr int kWriteEchoLength = 8;
constexpr int kExceptionLength = 5;
constexpr size_t kCatalogueCopyMax = 50;

void AppendHexByte(std::string& out, uint8_t b) {
    out += NibbleToHexDigit(static_cast<uint8_t>(b >> 4));
    out += NibbleToHexDigit(b);
}

// Four digits with leading zeros below 10000, five from there on.
void AppendDecimal(std::string& out, uint32_t m) {
    char digits[5];
    int n = m < 10000 ? 4 : 5;
    for (int i = n - 1; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + m % 10);
        m /= 10;
    }
    out.append(digits, static_cast<size_t>(n));
}

}  // namespace

int CTransferEngine::OnCommRxChar(const uint8_t* chunk, size_t count) {
    // Bytes that answer nothing (after a failure, after the end of a pass, or noise
    // before a request) are dropped: counting them into the next answer would shift
    // every later value.
    if (!m_expecting) return 1;

    const uint8_t function = g_txFrame[1];
    for (size_t i = 0; i < count; ++i) {
        // Never past byte 8: the answer's length is known from its second byte, and an
        // answer complete at that length returns below.
        g_rxFrame[m_nRxCount] = chunk[i];
        ++m_nRxCount;
        g_rxPos = m_nRxCount;
        if (m_nRxCount == 2) {
            const uint8_t answered = g_rxFrame[1];
            if (answered == function) {
                m_nExpectedLength = function == 0x04 ? kReadAnswerLength : kWriteEchoLength;
            } else if (answered == (function | 0x80)) {
                m_nExpectedLength = kExceptionLength;
            } else {
                // Not an answer to this request: no length to frame it by. The rest of
                // it goes by unread while the line falls quiet.
                Damaged(msg::kBadAnswer);
                return 1;
            }
        }
        if (m_nExpectedLength != 0 && m_nRxCount == m_nExpectedLength) {
            // The rest of the chunk belongs to no request: it is dropped.
            HandleCompleteAnswer(m_nExpectedLength);
            return 1;
        }
    }
    return 1;
}

void CTransferEngine::HandleCompleteAnswer(int length) {
    m_timer.StopAnswerTimer();
    m_expecting = false;
    m_nRxCount = 0;
    g_rxPos = 0;

    const uint16_t crc = ModbusCrc16(g_rxFrame, static_cast<uint16_t>(length - 2));
    if (g_rxFrame[length - 2] != (crc >> 8) || g_rxFrame[length - 1] != (crc & 0xFF)) {
        Damaged(msg::kCrc);
        return;
    }
    if (g_rxFrame[0] != g_txFrame[0]) {
        Damaged(msg::kBadAnswer);
        return;
    }
    if (length == kExceptionLength) {
        // The drive refused the request: the pass stops where it is, nothing is saved. A
        // refusal is an answer, not damage: sending again would be refused again.
        ++m_counts.answers;
        m_bException = 1;
        m_bRunning = 0;
        m_view.ShowMessage(msg::kException);
        SetOutcome(PassOutcome::kFailed);
        return;
    }
    if (length == kReadAnswerLength ? g_rxFrame[2] != 2
                                    : std::memcmp(g_rxFrame + 2, g_txFrame + 2, 4) != 0) {
        Damaged(msg::kBadAnswer);
        return;
    }
    ++m_counts.answers;
    if (length == kReadAnswerLength)
        RenderReadAnswer();
    else
        RenderWriteEcho();
}

void CTransferEngine::RenderReadAnswer() {
    const uint16_t address = static_cast<uint16_t>(m_byReqAddrHi << 8 | m_byReqAddrLo);
    const uint16_t value = static_cast<uint16_t>(g_rxFrame[3] << 8 | g_rxFrame[4]);
    if (m_phase == Phase::kVerify) {
        const Written& written = m_written[m_verifyNext++];
        if (value != written.value) m_mismatches.push_back({address, written.value, value});
        ContinuePass(false);
        return;
    }

    // The file's ID column: 01, whichever unit the link talks to.
    m_strLog += "ID:01,Addr:";
    AppendHexByte(m_strLog, m_byReqAddrHi);
    AppendHexByte(m_strLog, m_byReqAddrLo);
    m_strLog += ",Data:";
    const size_t valueAt = m_strLog.size();
    AppendValueText(m_strLog, address, g_rxFrame[3], g_rxFrame[4]);
    const size_t labelAt = m_strLog.size();

    // Labels go by address: the answer takes the catalogue line of its own register, so a
    // file with some lines left out or moved about is labelled as a whole one is. A register
    // the detected model's catalogue does not know (or any, before the model is known)
    // keeps the label its line has in the opened file.
    std::string_view label = m_requestLabel;
    if (m_bModelKnown == 1) {
        const DriveModel model = m_bLargeModel == 1 ? DriveModel::kLarge : DriveModel::kSmall;
        if (const int line = CatalogueLineOf(model, address); line >= 0)
            label = CatalogueLabel(model, line).substr(0, kCatalogueCopyMax);
    }
    ++m_nCatalogueLine;
    m_strLog += label;
    m_strLog += "\r\n";

    if (m_phase == Phase::kCompare) {
        ++m_compared;
        const std::optional<uint16_t> fileBits =
            DataBits(m_requestData, IsHexFormRegister(address));
        if (!fileBits || *fileBits != value) {
            m_compare.push_back({address, std::string(label), std::string(m_requestData),
                                 m_strLog.substr(valueAt, labelAt - valueAt)});
        }
    }
    const bool readRules = m_phase == Phase::kRead || m_phase == Phase::kCompare;
    ContinuePass(readRules && address == kLastLargeAddress);
}

void CTransferEngine::RenderWriteEcho() {
    m_strLog += "ID:01,Addr:";
    AppendHexByte(m_strLog, g_rxFrame[2]);
    AppendHexByte(m_strLog, g_rxFrame[3]);
    m_strLog += ",Data:";
    AppendHexByte(m_strLog, g_rxFrame[4]);
    AppendHexByte(m_strLog, g_rxFrame[5]);
    m_strLog += "\r\n";
    ContinuePass(false);
}

void CTransferEngine::AppendValueText(std::string& out, uint16_t address, uint8_t hi,
                                      uint8_t lo) const {
    if (IsHexFormRegister(address)) {
        AppendHexByte(out, hi);
        AppendHexByte(out, lo);
        return;
    }
    const uint32_t v = static_cast<uint32_t>(hi << 8 | lo);
    if (hi >= 0x80 && m_bLargeModel == 1 && !IsUnsignedRegister(address)) {
        out += '-';
        AppendDecimal(out, 65536 - v);
        return;
    }
    AppendDecimal(out, v);
}

std::string CTransferEngine::VerifyReport() const {
    std::string report;
    for (const VerifyMismatch& m : m_mismatches) {
        report += "ADDR:";
        AppendHexByte(report, static_cast<uint8_t>(m.address >> 8));
        AppendHexByte(report, static_cast<uint8_t>(m.address & 0xFF));
        report += "\tSENT:";
        AppendValueText(report, m.address, static_cast<uint8_t>(m.sent >> 8),
                        static_cast<uint8_t>(m.sent & 0xFF));
        report += "\tREAD:";
        AppendValueText(report, m.address, static_cast<uint8_t>(m.read >> 8),
                        static_cast<uint8_t>(m.read & 0xFF));
        report += "\r\n";
    }
    return report;
}

}  // namespace torvane
