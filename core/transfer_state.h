// The transfer state: every field a read or write pass works on, in one plain record, and
// the model operations on it (catalogue and limits of the flagged model). The engine
// (transfer_engine.h) owns one. Not for the passes themselves: those live in the engine.
#pragma once

#include <cstdint>
#include <string>

#include "catalogue/model.h"

namespace torvane {

// Room in the Data-value array: one entry per file line, later lines are ignored.
constexpr int kDataEntries = 2868;

// Flags are 32-bit integers holding 0 or 1, tested for 1. Texts are raw bytes
// (code page 949) and are never converted inside the engine. The only
// exception is m_strFilePath, which is UTF-8 so that a path with Korean
// folder names reaches the wide-character file API on Windows intact.
struct TransferState {
    std::string m_strStatus;             // edit 1030
    int32_t m_bRangeHit = 0;             // a write value was clamped since the last OPEN
    int32_t m_bStatusPending = 0;        // "Check Error" not yet shown for this file
    int32_t m_nData[kDataEntries] = {};  // Data value of line k; emptied by OPEN
    std::string m_strRange;              // range report, edit 1027
    int32_t m_nSmallMin[kSmallEntries] = {};
    int32_t m_nSmallMax[kSmallEntries] = {};
    int32_t m_nLargeMin[kLargeEntries] = {};
    int32_t m_nLargeMax[kLargeEntries] = {};
    int32_t m_bException = 0;      // an exception answer arrived in this pass
    int32_t m_bLastAddress = 0;    // the read answer for 0x1C29 has been handled
    int32_t m_nCatalogueLine = 0;  // catalogue line labelling the next read answer
    std::string m_strCatalogue;    // catalogue of the detected model
    std::string m_strModel;        // "QX1" or "QX8", edit 1026
    int32_t m_bModelKnown = 0;     // model detected from a line of this file
    int32_t m_nCatalogueSize = 0;  // 81 or 544: only the progress range
    int32_t m_bLargeModel = 0;
    int32_t m_bSmallModel = 0;
    int32_t m_nProgressRange = 0;
    int32_t m_nProgressPos = 0;
    uint8_t m_byReqAddrLo = 0;  // address of the last request built
    uint8_t m_byReqAddrHi = 0;
    int32_t m_bWrite = 0;        // a write pass is selected (stays 1 after it ends)
    int32_t m_bRead = 0;         // a read pass is selected (stays 1 after it ends)
    int32_t m_nRxCount = 0;      // bytes of the current answer assembled so far
    std::string m_strLog;        // transfer log, one line per answer
    std::string m_strFilePath;   // opened file, UTF-8
    uint32_t m_nFileLength = 0;  // set by OPEN; kept for the record, nothing reads it
    std::string m_strFile;       // the opened file, byte for byte
    int32_t m_bRunning = 0;      // a caller allows SendNextRequest to take a line
    int32_t m_nFileLine = 0;     // next line of m_strFile to take
    int32_t m_nPort = -1;        // combo box 1001 selection (0 = COM1)
    int32_t m_nFunc = -1;        // profile value "FUNC"; selects nothing the link uses

    // Beside the Data values: the register address of line k of the opened file, or
    // kNoAddress when the line names none. Set by OPEN with m_nData; the limit fill finds
    // a partner register's value by it, so bounds follow addresses, not line numbers.
    int32_t m_nLineAddress[kDataEntries] = {};
};

constexpr int32_t kNoAddress = -1;

// The model operations on a record, for the model its flags select: the large one when
// m_bLargeModel is set, else the small one when m_bSmallModel is set, else none (nothing
// changes).
// Appends the catalogue lines to m_strCatalogue; never empties it.
void AppendCatalogue(TransferState& state);
// Gives both models' limit tables their starting values, whatever the flags say.
void SetStartingLimits(TransferState& state);
// Fills the flagged model's limit tables from the Data values of the opened file's lines,
// found by their register addresses (m_nData with m_nLineAddress).
void FillLimitTables(TransferState& state);

}  // namespace torvane
