// What both serial ports share: the hand-over of a received chunk to the owner.
// Not for anything that touches the OS (comm_posix.cpp, comm_win32.cpp).
#include <algorithm>
#include <cstring>

#include "serial/comm.h"

namespace torvane {

void CComm::DeliverChunk(const uint8_t* bytes, uint32_t count) {
    // Once the owner has disconnected, whatever was still queued belongs to no pass.
    if (!IsConnected() || count == 0) return;
    count = std::min<uint32_t>(count, kMaxChunkBytes);
    std::memcpy(m_rxChunk, bytes, count);
    if (m_hNotifyWnd) m_hNotifyWnd->HandOff(count);
}

}  // namespace torvane
