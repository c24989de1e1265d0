// What both serial ports share: the line settings' check and name, and the hand-over of a
// received chunk to the owner. Not for anything that touches the OS (comm_posix.cpp,
// comm_win32.cpp).
#include <algorithm>
#include <cstring>
#include <iterator>

#include "serial/comm.h"

namespace torvane {

bool IsSupported(const LineSettings& line) {
    const bool rateOk = std::find(std::begin(kStandardBaudRates), std::end(kStandardBaudRates),
                                  line.baud) != std::end(kStandardBaudRates);
    const bool parityOk =
        line.parity == Parity::kNone || line.parity == Parity::kEven || line.parity == Parity::kOdd;
    return rateOk && parityOk && (line.stopBits == 1 || line.stopBits == 2);
}

std::string Describe(const LineSettings& line) {
    const char parity = line.parity == Parity::kNone   ? 'N'
                        : line.parity == Parity::kEven ? 'E'
                        : line.parity == Parity::kOdd  ? 'O'
                                                       : '?';
    return std::to_string(line.baud) + " 8" + parity + std::to_string(line.stopBits);
}

void CComm::DeliverChunk(const uint8_t* bytes, uint32_t count) {
    // Once the owner has disconnected, whatever was still queued belongs to no pass.
    if (!IsConnected() || count == 0) return;
    count = std::min<uint32_t>(count, kMaxChunkBytes);
    std::memcpy(m_rxChunk, bytes, count);
    if (m_hNotifyWnd) m_hNotifyWnd->HandOff(count);
}

}  // namespace torvane
