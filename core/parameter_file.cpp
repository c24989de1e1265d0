// The parameter file: OPEN loads it and takes every line's Data value; the end of a read
// pass saves the transfer log over it. Not for the pass itself (transfer_engine.cpp).
#include "core/parameter_file.h"

#include <algorithm>
#include <climits>
#include <iterator>

#include "core/transfer_engine.h"

namespace torvane {

namespace {

// The search of the Data column: each search starts one past the previous result, the
// first at position 1, and a failed search (-1) makes the next one start at 0.
long FindThird(std::string_view line, char wanted) {
    long pos = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t found = line.find(wanted, static_cast<size_t>(pos + 1));
        pos = found == std::string_view::npos ? -1 : static_cast<long>(found);
    }
    return pos;
}

int32_t ReadLikeAtoi(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + (text[i] - '0');
        if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) v = -v;
    if (v > INT_MAX) v = INT_MAX;
    return static_cast<int32_t>(v);
}

}  // namespace

bool HasCarriageReturnOnly(std::string_view text) {
    // A CR at the very end ends the last line; anywhere else it must come before an LF.
    for (size_t cr = text.find('\r'); cr != std::string_view::npos; cr = text.find('\r', cr + 1)) {
        if (cr + 1 < text.size() && text[cr + 1] != '\n') return true;
    }
    return false;
}

int32_t ParseDataValue(std::string_view line) {
    // The first search starts at position 1, so a first search result is never at 0;
    // FindThird's "pos + 1" does that from its initial 0.
    const long colon = FindThird(line, ':');
    const long comma = FindThird(line, ',');
    const long length = comma - colon - 1;
    if (length <= 0) return 0;
    const size_t start = static_cast<size_t>(colon + 1);
    if (start >= line.size()) return 0;
    return ReadLikeAtoi(line.substr(start, static_cast<size_t>(length)));
}

std::string TransferLogFileName(std::string_view path) {
    std::string name(path);
    bool endsInCsv = false;
    if (name.size() >= 4) {
        const std::string_view tail = std::string_view(name).substr(name.size() - 4);
        endsInCsv = tail[0] == '.';
        for (int i = 1; i < 4 && endsInCsv; ++i) {
            const char lower =
                static_cast<char>(tail[i] >= 'A' && tail[i] <= 'Z' ? tail[i] + 32 : tail[i]);
            endsInCsv = lower == "csv"[i - 1];
        }
    }
    if (!endsInCsv) name += ".csv";
    return name;
}

void CTransferEngine::OnOpenButton() {
    m_view.ExchangeData(true);
    m_strStatus.clear();
    m_strLog.clear();
    m_strFilePath.clear();
    m_strFile.clear();

    std::string path;
    uint32_t length = 0;
    if (!m_view.ChooseFile(path)) {
        m_view.EnableControl(kIdRead, false);
        m_view.EnableControl(kIdWrite, false);
    } else {
        m_strFilePath = path;
        std::string bytes;
        if (!m_files.ReadExclusive(m_strFilePath, bytes)) {
            m_view.ShowMessage(msg::kFileBusy);
            return;
        }
        // Lines are split at LF. A file whose lines end in CR alone would be one long line:
        // a read pass would save one line over the whole backup, a write would send one
        // register. It is refused as a file that cannot be opened, and left as it is.
        if (HasCarriageReturnOnly(bytes)) {
            m_view.ShowMessage(msg::kCrOnlyLineEnds);
            return;
        }
        m_strFile = std::move(bytes);
        length = static_cast<uint32_t>(m_strFile.size());
        m_nFileLength = length;
        m_strLog.clear();
        m_strStatus.clear();
        m_strRange.clear();
        m_rangeShown = false;
        if (length == 0) {
            m_view.EnableControl(kIdRead, false);
            m_view.EnableControl(kIdWrite, false);
        } else {
            m_view.EnableControl(kIdOpen, false);
            m_view.EnableControl(kIdRead, true);
            m_view.EnableControl(kIdWrite, true);
        }
    }

    SetStartingLimits(*this);
    if (length <= 24576) {
        m_bSmallModel = 1;
        m_bLargeModel = 0;
    } else {
        m_bLargeModel = 1;
        m_bSmallModel = 0;
    }
    ParseDataColumn();
    m_nFileLine = 0;
    m_fileCursor = {};
    FillLimitTables();
    m_bWrite = 0;
    m_bRead = 0;
    m_bLastAddress = 0;
    m_bModelKnown = 0;
    m_bRangeHit = 0;
    m_bStatusPending = 1;
    m_outcome = PassOutcome::kNone;
    m_view.SetEditText(kIdStatus, m_strStatus);
    m_view.ExchangeData(false);
}

void CTransferEngine::ParseDataColumn() {
    // Only this file's values count: nothing of an earlier file may bound this one's.
    std::fill(std::begin(m_nData), std::end(m_nData), 0);
    std::fill(std::begin(m_nLineAddress), std::end(m_nLineAddress), kNoAddress);
    // Lines beyond the array's room are not read: their Data values would have nowhere
    // to go.
    size_t offset = 0;
    for (int k = 0; k < kDataEntries && offset <= m_strFile.size(); ++k) {
        const std::string_view line = NextLine(m_strFile, offset);
        m_nData[k] = ParseDataValue(line);
        const FieldChars fields = ScanLineFields(line);
        if (IsParameterLine(fields)) m_nLineAddress[k] = AddressOf(fields);
    }
}

bool CTransferEngine::SaveTransferLog() {
    m_view.ExchangeData(true);
    return m_files.SaveReplacing(TransferLogFileName(m_strFilePath), m_strLog);
}

}  // namespace torvane
