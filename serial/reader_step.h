// What the Windows port's reader thread does after each comm-event wait, as a pure
// function of what the wait and the port reported. Kept apart, with no OS header, so the
// decision is tested as a table on any system; comm_win32.cpp acts on it.
// Not for reading itself: that is the port's.
#pragma once

#include <cstdint>

namespace torvane {

// The comm events, numbered as the Windows API numbers them (comm_win32.cpp checks).
namespace comm_event {
constexpr uint32_t kRxChar = 0x0001;
constexpr uint32_t kRxFlag = 0x0002;
constexpr uint32_t kTxEmpty = 0x0004;
constexpr uint32_t kCts = 0x0008;
constexpr uint32_t kDsr = 0x0010;
constexpr uint32_t kRlsd = 0x0020;
constexpr uint32_t kBreak = 0x0040;
constexpr uint32_t kErr = 0x0080;
constexpr uint32_t kRing = 0x0100;
}  // namespace comm_event

enum class ReaderStep {
    kRead,         // bytes are queued: read and hand over all of them
    kWaitAgain,    // nothing queued after a real event: wait for the next one
    kSleepInRead,  // the driver's wait did not wait: sleep in a one-byte read instead
    kPortGone,     // the port cannot even report its status: the device has gone
};

// waitOk: the event wait ended normally; mask: the events it reported; statusOk: the port
// reported its status afterwards; queued: the bytes in its input queue then.
// Whatever the mask says, queued bytes are read: a line event (CTS, DSR, RING, BREAK, ERR)
// arriving with EV_RXCHAR, or instead of it, must never leave an answer in the queue.
ReaderStep NextReaderStep(bool waitOk, uint32_t mask, bool statusOk, uint32_t queued);

}  // namespace torvane
