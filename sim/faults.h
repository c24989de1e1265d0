// The drive simulator's fault switches and the fixed shapes of its faults, shared by the
// simulator and the tests that drive it, so both speak of the same faults by name.
// Not for the simulator's other options, which are plain and listed in its --help.
#pragma once

#include <cstdint>

namespace torvane::sim {

// --latency MS: wait MS milliseconds before each answer.
inline constexpr char kLatency[] = "--latency";
// --baud N: write each answer no earlier than a line at N baud (10 bits a byte) could
// have carried the request, the 3.5-character gap and the answer, counted from the
// request's first byte.
inline constexpr char kBaud[] = "--baud";
// --split A,B,...: write each answer in pieces of A, B, ... bytes (the rest in one last
// piece), kSplitGapMs apart.
inline constexpr char kSplit[] = "--split";
// --silent ADDRS|all: requests for these registers are ignored: no answer, no change.
inline constexpr char kSilent[] = "--silent";
// --bad-crc ADDRS|all: answers for these registers carry a wrong CRC (last byte flipped).
inline constexpr char kBadCrc[] = "--bad-crc";
// --exception ADDRS|all: these registers refuse every request with kFaultExceptionCode.
inline constexpr char kException[] = "--exception";
// --stray N: N garbage bytes (StrayByte(0..N-1)) follow each answer at once.
inline constexpr char kStray[] = "--stray";
// --wrong-unit ADDRS|all: answers for these registers come from unit kWrongUnitId (with a
// CRC that is right for what is sent).
inline constexpr char kWrongUnit[] = "--wrong-unit";
// --unplug-after N: after the N-th request has been handled, close the pseudo-terminal
// and exit, as if the adapter were pulled out (kUnplugLingerMs after the last answer, so
// that answer can still be read).
inline constexpr char kUnplugAfter[] = "--unplug-after";

inline constexpr int kSplitGapMs = 5;
inline constexpr int kUnplugLingerMs = 100;
inline constexpr uint8_t kFaultExceptionCode = 0x04;   // server device failure
inline constexpr uint8_t kUnknownRegisterCode = 0x02;  // illegal data address
inline constexpr uint8_t kWrongUnitId = 0x02;

// The garbage written by --stray: a fixed pattern, so a test can tell it from an answer.
constexpr uint8_t StrayByte(int i) { return static_cast<uint8_t>(0xA5 ^ (i * 0x11)); }

// A request is framed once 8 bytes have come; after this much silence a partial frame is
// thrown away.
inline constexpr int kFrameGapMs = 50;

// --journal FILE lines, one per framed request, flushed at once:
//   "R 1100"        read of register 0x1100 by unit 1
//   "W 1100 0064"   write of 0x0064 into register 0x1100 by unit 1
//   "? 0104110000013FCA"  anything else: bad CRC, another unit, another function

}  // namespace torvane::sim
